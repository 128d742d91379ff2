"""Veltrano for Python: hyperspectral data cubes, spectra collections, particle analysis
and element detection in emission spectra, on numpy arrays.

Images are numpy arrays indexed [y, x]; spectra are float64 vectors; layers (bands) are
numbered from 0 in numpy calls. Readers raise OSError (FileNotFoundError for a missing
file) or ValueError with the reader's message; bad arguments raise TypeError or
ValueError before any work is done. Long calls release the GIL.

    import veltrano
    md = veltrano.MetaData.load("sample.velt")
    db = veltrano.EmissionDB()
    result = db.detect(spectrum, wavelengths)
    particles = veltrano.analyse_particles(band, 0.5, 1.0)

evaluate gives descriptor values of spectra; descriptor_map and element_map give maps of a
cube as [y, x, band] arrays. veltrano.dask runs the detection, maps of a cube and per-file
work on a Dask cluster.
"""

import numpy as _np

from ._veltrano import (ELEMENT_SYMBOLS, MetaData, Particles, SpectraCollection,
                        analyse_particles, vacuum_to_air)
from . import _veltrano

__version__ = _veltrano.__version__  # the suite's version

__all__ = ["MetaData", "SpectraCollection", "Particles", "analyse_particles", "EmissionDB",
           "Detection", "ELEMENT_SYMBOLS", "vacuum_to_air"]

from ._veltrano import class_particles, classify, kmeans, pca, save_classes  # noqa: E402
__all__ += ["classify", "kmeans", "pca", "class_particles", "save_classes"]

if hasattr(_veltrano, "open_cube"):
    from ._veltrano import Cube, open_cube  # noqa: F401
    __all__ += ["Cube", "open_cube"]

if hasattr(_veltrano, "descriptor_map"):
    # Maps are numpy [y, x, band], the axis order of cube windows.
    from ._veltrano import descriptor_map, element_map, evaluate  # noqa: F401
    __all__ += ["evaluate", "descriptor_map", "element_map"]


class Detection:
    """Element scores of one spectrum, range by range.

    Every spectrometer range of the wavelength axis is detected on its own.
    scores[r, z - 1] is the score (percent) of atomic number z in range r; ranges[r] is a
    dict with the range's layers (start, stop: 0-based, stop excluded), its calibrated
    wavelengths (wl_first, wl_last), step, noise, min_height, tolerance, best_shift and
    the detection's result code (0 when the scores are valid).
    """

    def __init__(self, scores, ranges, identify=None):
        """Wraps the (ranges, 103) score array and the list of range dicts; identify, when
        given, judges the same spectrum (see identify())."""
        self.scores = scores
        self.ranges = ranges
        self._identify = identify

    def __len__(self):
        """Number of ranges."""
        return len(self.ranges)

    def score(self, element):
        """Scores of one element (symbol or atomic number) in every range."""
        z = element if isinstance(element, int) else ELEMENT_SYMBOLS.index(element) + 1
        if not 1 <= z <= len(ELEMENT_SYMBOLS):
            raise ValueError(f"atomic number must lie in 1 .. 103, got {z}")
        return self.scores[:, z - 1]

    def best(self, min_score=0.0):
        """{symbol: highest score over the ranges} of the elements scoring above min_score,
        highest first."""
        top = self.scores.max(axis=0) if len(self.ranges) else _np.zeros(len(ELEMENT_SYMBOLS))
        order = sorted(range(len(top)), key=lambda z: (-top[z], z))
        return {ELEMENT_SYMBOLS[z]: float(top[z]) for z in order if top[z] > min_score}

    def identify(self, atmosphere="air", elements=(), verdicts=("present", "possible")):
        """Verdict per element from the lines of the spectrum: a list of dicts (one row per
        element, pandas.DataFrame(rows) makes a table), present first, then possible, each
        by falling score. Keys: element, z, verdict ('present', 'possible', 'absent'),
        atmospheric, confirmed (lines whose heights agree with the database's relative
        intensities), against (expected lines missing or far too weak), score,
        detect_score (the element's best score in the ranges), reason, and lines: the
        element's strongest lines per ion stage, persistent first, each a dict with
        wavelength, charge, intensity, n_lines, persistent, seen, peak, shift (nm), snr,
        expected_snr, owner (the element the peak is given to) and others ((symbol,
        wavelength) of other elements' lines at the same peak).

        atmosphere: 'air', 'co2', 'vacuum' or 'argon'; its elements are expected.
        elements: symbols or atomic numbers judged even when synthetic (Tc, Pm, Po on
        except Th and U are otherwise never reported). verdicts: the verdicts listed."""
        if self._identify is None:
            raise ValueError("this Detection holds no spectrum to identify")
        if isinstance(elements, (str, int)):
            elements = (elements,)
        rows = self._identify(str(atmosphere), list(elements))
        top = self.scores.max(axis=0) if len(self.ranges) else _np.zeros(len(ELEMENT_SYMBOLS))
        out = []
        for r in rows:
            if r["verdict"] not in verdicts:
                continue
            r["detect_score"] = float(top[r["z"] - 1])
            out.append(r)
        return out

    def __repr__(self):
        """Short summary with the best elements."""
        best = ", ".join(f"{s} {v:.1f}" for s, v in list(self.best().items())[:5])
        return f"<veltrano.Detection {len(self.ranges)} ranges: {best}>"


class EmissionDB:
    """The emission-line database with the element detection.

    EmissionDB() reads the factory database ($VELT_DB when set, else the programs'
    lookup, else the one generated by the build); EmissionDB(path) reads that file.
    Objects pickle by path, so Dask workers open their own copy.
    """

    def __init__(self, path=None):
        """Reads the database; OSError/ValueError with the reader's message on failure."""
        self._db = _veltrano._EmissionDB(None if path is None else str(path))

    @property
    def path(self):
        """File the database was read from."""
        return self._db.path

    def __len__(self):
        """Number of lines."""
        return len(self._db)

    def __reduce__(self):
        """Pickles by path."""
        return (EmissionDB, (self._db.path,))

    def lines(self, element=None, wl_range=None, common=False):
        """Lines as a numpy structured array in wavelength order, with the fields
        wavelength (nm), line_mode, intensity, element (atomic number), at_weight, charge
        and is_common. element: symbol or atomic number (None: all); wl_range: (lo, hi) in
        nm; common: only the element's common lines."""
        return self._db.lines(element, wl_range, common)

    def detect(self, spectrum, wavelengths, half_width=3, tolerance=2, min_height=5.0,
               sig=0.05, vacuum=False):
        """Detects the elements in a spectrum, each spectrometer range of its wavelength
        axis on its own, with the command line's defaults: half width 3 layers, a
        tolerance of 2 spectral steps, minimum single-line peak height 5 x the noise,
        significance 0.05. vacuum=True converts vacuum wavelengths to air first.
        Returns a Detection."""
        scores, ranges = self._db._detect(spectrum, wavelengths, half_width, float(tolerance),
                                          float(min_height), float(sig), bool(vacuum))
        db = self._db

        def identify(atmosphere, elements):
            return db._identify(spectrum, wavelengths, half_width, float(tolerance),
                                float(min_height), float(sig), bool(vacuum), atmosphere, elements)

        return Detection(scores, ranges, identify)
