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

import os as _os

import numpy as _np

from ._veltrano import (ELEMENT_SYMBOLS, MetaData, Particles, SpectraCollection,
                        analyse_particles, vacuum_to_air)
from . import _veltrano

__version__ = _veltrano.__version__  # the suite's version

__all__ = ["MetaData", "SpectraCollection", "Particles", "analyse_particles", "EmissionDB",
           "Detection", "ELEMENT_SYMBOLS", "vacuum_to_air"]

from ._veltrano import class_particles, classify, kmeans, pca, save_classes  # noqa: E402
from ._veltrano import Cube, open_cube  # noqa: E402
# Maps are numpy [y, x, band], the axis order of cube windows.
from ._veltrano import descriptor_map, element_map, evaluate  # noqa: E402
__all__ += ["classify", "kmeans", "pca", "class_particles", "save_classes", "Cube", "open_cube",
            "evaluate", "descriptor_map", "element_map"]


class Detection:
    """Element scores of one spectrum, range by range.

    Every spectrometer range of the wavelength axis is detected on its own.

    Attributes
    ----------
    scores : numpy.ndarray
        float64 (ranges, 103): ``scores[r, z - 1]`` is the score (percent) of atomic
        number z in range r.
    ranges : list of dict
        One dict per range with its layers (``start``, ``stop``: 0-based, stop excluded),
        its calibrated wavelengths (``wl_first``, ``wl_last``), ``step``, ``noise``,
        ``min_height``, ``tolerance``, ``best_shift`` and the detection's result ``code``
        (0 when the scores are valid).
    """

    def __init__(self, scores, ranges, identify=None):
        """Wraps the results of one detection.

        Parameters
        ----------
        scores : numpy.ndarray
            The (ranges, 103) score array.
        ranges : list of dict
            The range dicts, one per row of scores.
        identify : callable, optional
            identify(atmosphere, elements) judging the same spectrum (see identify()).
        """
        self.scores = scores
        self.ranges = ranges
        self._identify = identify

    def __len__(self):
        """Number of ranges."""
        return len(self.ranges)

    def score(self, element):
        """Scores of one element in every range.

        Parameters
        ----------
        element : str or int
            Element symbol ("Fe") or atomic number 1 .. 103.

        Returns
        -------
        numpy.ndarray
            float64 (ranges,), percent.

        Raises
        ------
        ValueError
            For an unknown symbol or an atomic number outside 1 .. 103.
        """
        if isinstance(element, int):
            z = element
        elif element in ELEMENT_SYMBOLS:
            z = ELEMENT_SYMBOLS.index(element) + 1
        else:
            raise ValueError(f"unknown element symbol {element!r}")
        if not 1 <= z <= len(ELEMENT_SYMBOLS):
            raise ValueError(f"atomic number must lie in 1 .. 103, got {z}")
        return self.scores[:, z - 1]

    def best(self, min_score=0.0):
        """The elements scoring above a threshold, highest first.

        Parameters
        ----------
        min_score : float, default 0.0
            Elements whose highest score over the ranges is not above it are left out.

        Returns
        -------
        dict
            {symbol: highest score over the ranges}, by falling score (ties: lower atomic
            number first).
        """
        top = self.scores.max(axis=0) if len(self.ranges) else _np.zeros(len(ELEMENT_SYMBOLS))
        order = sorted(range(len(top)), key=lambda z: (-top[z], z))
        return {ELEMENT_SYMBOLS[z]: float(top[z]) for z in order if top[z] > min_score}

    def identify(self, atmosphere="air", elements=(), verdicts=("present", "possible")):
        """Verdict per element from the lines of the spectrum.

        Parameters
        ----------
        atmosphere : {'air', 'co2', 'vacuum', 'argon'}, default 'air'
            The atmosphere of the measurement; its elements are expected.
        elements : str, int or sequence of them, default ()
            Symbols or atomic numbers judged even when synthetic (Tc, Pm, Po on except Th
            and U are otherwise never reported).
        verdicts : sequence of str, default ('present', 'possible')
            The verdicts listed ('present', 'possible', 'absent').

        Returns
        -------
        list of dict
            One row per element (``pandas.DataFrame(rows)`` makes a table), present first,
            then possible, each by falling score. Keys: element, z, verdict, atmospheric,
            confirmed (lines whose heights agree with the database's relative
            intensities), against (expected lines missing or far too weak), score,
            detect_score (the element's best score in the ranges), reason, and lines: the
            element's strongest lines per ion stage, persistent first, each a dict with
            wavelength, charge, intensity, n_lines, persistent, seen, peak, shift (nm), snr,
            expected_snr, owner (the element the peak is given to) and others ((symbol,
            wavelength) of other elements' lines at the same peak).

        Raises
        ------
        ValueError
            When the Detection holds no spectrum, for an unknown atmosphere or element.
        """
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

    Objects pickle by path, so Dask workers open their own copy.

    Parameters
    ----------
    path : str or os.PathLike, optional
        The database file. None reads the factory database: $VELT_DB when set, else the
        one shipped with the package (or generated by the build), else the programs'
        lookup.

    Raises
    ------
    FileNotFoundError
        When the file (or any factory database) is missing.
    OSError, ValueError
        With the reader's message when the file cannot be read or a record is invalid.
    """

    def __init__(self, path=None):
        self._db = _veltrano._EmissionDB(None if path is None else _os.fspath(path))

    @property
    def path(self):
        """str: File the database was read from."""
        return self._db.path

    def __len__(self):
        """Number of lines."""
        return len(self._db)

    def __reduce__(self):
        """Pickles by path."""
        return (EmissionDB, (self._db.path,))

    def lines(self, element=None, wl_range=None, common=False):
        """Lines of the database in wavelength order.

        Parameters
        ----------
        element : str or int, optional
            Symbol or atomic number; None lists every element.
        wl_range : (float, float), optional
            (lo, hi) in nm; None: the database's whole range.
        common : bool, default False
            Only the element's common lines.

        Returns
        -------
        numpy.ndarray
            A structured array with the fields wavelength (nm), line_mode, intensity,
            element (atomic number), at_weight, charge and is_common.

        Raises
        ------
        ValueError, TypeError
            For an unknown element.
        """
        return self._db.lines(element, wl_range, common)

    def detect(self, spectrum, wavelengths, half_width=3, tolerance=2, min_height=5.0,
               sig=0.05, vacuum=False):
        """Detects the elements in a spectrum, each spectrometer range on its own.

        The defaults are the command line's (velt detect).

        Parameters
        ----------
        spectrum : array_like
            One value per layer (any real dtype).
        wavelengths : array_like
            The wavelength of every layer (nm), finite.
        half_width : int, default 3
            Half width of the line window in layers, 0 .. 100.
        tolerance : float, default 2
            Tolerance of a line position in spectral steps, 0 .. 3 * half_width.
        min_height : float, default 5.0
            Minimum height of a single-line peak as a multiple of the noise.
        sig : float, default 0.05
            Significance level, 0.0001 .. 0.2.
        vacuum : bool, default False
            The wavelengths are vacuum wavelengths, converted to air first.

        Returns
        -------
        Detection
            The scores of every range, and identify() of the same spectrum.

        Raises
        ------
        TypeError
            When spectrum or wavelengths hold no real numbers.
        ValueError
            For lengths that differ, wavelengths that are not finite or a parameter out of
            range.
        """
        scores, ranges = self._db._detect(spectrum, wavelengths, half_width, float(tolerance),
                                          float(min_height), float(sig), bool(vacuum))
        db = self._db

        def identify(atmosphere, elements):
            return db._identify(spectrum, wavelengths, half_width, float(tolerance),
                                float(min_height), float(sig), bool(vacuum), atmosphere, elements)

        return Detection(scores, ranges, identify)

    def detect_many(self, spectra, wavelengths, half_width=3, tolerance=2, min_height=5.0,
                    sig=0.05, vacuum=False, threads=0):
        """Detects the elements in every row of an array of spectra, on parallel threads.

        The detector is prepared once for the axis; the GIL is released throughout.

        Parameters
        ----------
        spectra : array_like
            (n, layers) spectra on one wavelength axis (any real dtype).
        wavelengths : array_like
            The wavelength of every layer (nm), finite.
        half_width, tolerance, min_height, sig, vacuum
            As for detect().
        threads : int, default 0
            Threads to use; 0 uses every core.

        Returns
        -------
        numpy.ndarray
            float64 (n, ranges, 103) with ``scores[i]`` equal to
            ``detect(spectra[i], wavelengths).scores``.

        Raises
        ------
        TypeError
            When spectra or wavelengths hold no real numbers.
        ValueError
            For shapes that do not fit, wavelengths that are not finite or a parameter out
            of range.
        """
        return self._db._detect_many(spectra, wavelengths, half_width, float(tolerance),
                                     float(min_height), float(sig), bool(vacuum), int(threads))
