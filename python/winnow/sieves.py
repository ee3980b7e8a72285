# SPDX-License-Identifier: BSD-3-Clause
"""The connected-set sieves: planar (areawinnow, extwinnow, areawinnow32),
volume (volwinnow, volwinnow32) and line (linewinnow)."""

from dataclasses import dataclass
import math
import numbers

import numpy as np

from . import _winnow
from ._common import (GENERIC, INT32_MAX, INT64_MAX, core_call, filters_of, meshes_of, one_or_list, output_of, real_number, restore_dtype,
                      sieve_image, threads_of)
from ._errors import fail, log_console

__all__ = ["areawinnow", "extwinnow", "areawinnow32", "volwinnow", "volwinnow32", "linewinnow", "Granules",
           "RegionState"]


@dataclass(frozen=True)
class Granules:
    """The granules (merged extrema) of one sieve step, in the order merged.

    Attributes
    ----------
    area : ndarray of int32
        Pixels of each granule.
    value : ndarray of int32, or of float64 for a float image
        Its amplitude, old value minus new value (positive for a removed
        maximum, negative for a removed minimum). For a float image it is
        the difference of the two values taken in double precision, which a
        float32 could not always hold.
    level : ndarray of int32, or of float64 for a float image
        Its value before the merge.
    delta_area : ndarray of int32 or None
        The area it absorbed by the merge (None for areawinnow32).
    last_area : ndarray of int32 or None
        areawinnow: ``100 * delta_area / area`` truncated; extwinnow: its area
        before the merge (None for areawinnow32).
    root : ndarray of int64 or None
        Its root pixel as a flat index into the image (``image.flat[root]``;
        None for areawinnow32).
    members : list of ndarray of int64
        The pixels of each granule as flat indices into the image, so that
        ``np.unravel_index(g.members[k], image.shape)`` gives their rows and
        columns.
    """

    area: np.ndarray
    value: np.ndarray
    level: np.ndarray
    delta_area: np.ndarray
    last_area: np.ndarray
    root: np.ndarray
    members: list

    def __len__(self):
        return len(self.area)

    def to_records(self):
        """The numeric fields as a structured numpy array (one record a granule)."""
        names = [f for f in ("area", "value", "level", "delta_area", "last_area", "root")
                 if getattr(self, f) is not None]
        out = np.empty(len(self), dtype=[(f, getattr(self, f).dtype) for f in names])
        for f in names:
            out[f] = getattr(self, f)
        return out


@dataclass(frozen=True)
class RegionState:
    """The region graph after a step, one (rows, cols) array per field.

    The links ``root``, ``next`` and ``boundary`` are element indices in
    column-major order (``np.unravel_index(i, shape, order="F")``), counted
    from 0, with -1 ending a list; a root's ``root`` holds minus its area.
    """

    value: np.ndarray
    adjacency_flags: np.ndarray
    root: np.ndarray
    next: np.ndarray
    boundary: np.ndarray
    last_area: np.ndarray


def _granules(raw, dtype):
    header, members, offsets = raw[:3]
    cols = header.shape[1]
    pieces = [members[offsets[k]:offsets[k + 1]] for k in range(len(offsets) - 1)]
    field = lambda k: header[:, k].copy()
    value, level = field(1), field(2)
    if len(raw) > 3 and np.issubdtype(dtype, np.floating):
        # The values of a float image as doubles: the old value exactly, and
        # the change without the rounding a float32 would add to it.
        value, level = raw[3][:, 0].copy(), raw[3][:, 1].copy()
    if cols == 3:
        return Granules(field(0), value, level, None, None, None, pieces)
    return Granules(field(0), value, level, field(3), field(4), field(5).astype(np.int64), pieces)


def _planar(module, image, meshes, filters, output, connectivity, proportion_old_area, plain_memory, threads):
    host32 = module == "areawinnow32"
    image, dtype = sieve_image(module, image, (2,))
    limited = host32
    if limited and (image.shape[0] > 2048 or image.shape[1] > 2048):
        fail(module, "imageTooLarge", "Input image exceeds maximum allowed dimensions")
    if np.iscomplexobj(meshes):
        fail(module, "complexInput", "Input arguments must be REAL")
    mesh, single = meshes_of(module, meshes, 256 if limited else None, INT32_MAX if limited else INT64_MAX)
    letters = filters_of(module, filters, len(mesh))
    if not host32:
        type_letter = output_of(module, output, "lbfegv", "Output type must by 'l','b','f', 'e', 'v' or 'g'")
    else:
        type_letter = output_of(module, output, "lbfeg", "Output type must by 'l','b','f', 'e' or 'g'")
    c = real_number(module, connectivity, "badConnectivityClass", "connectivity")
    if not (c == c and -1 < c < 9) or int(c) not in (4, 8):
        fail(module, "badConnectivity", "Connectivity must be 4 or 8")
    t = threads_of(module, threads)
    args = (image, mesh, letters, type_letter, int(c), proportion_old_area, plain_memory, t)
    results = core_call(module, _winnow.planar_sieve, *args, host32)
    if type_letter == "l":
        results = [restore_dtype(r, dtype) for r in results]
    elif type_letter == "g":
        results = [_granules(r, dtype) for r in results]
    elif type_letter == "v":
        results = [RegionState(restore_dtype(r[0], dtype), *r[1:]) for r in results]
    return one_or_list(results, single)


def areawinnow(image, meshes, filters="m", output="l", connectivity=4, proportion_old_area=0.0, *, threads=None):
    """Sieve a 2-D image by area: remove its extremal flat zones up to each mesh.

    Groups the pixels into flat zones (maximal 4- or 8-connected sets of
    equal value) and, for each mesh in turn, merges every regional maximum
    and/or minimum whose area does not exceed the mesh into its
    nearest-valued neighbour, smallest areas first. One result comes back
    for each mesh.

    Parameters
    ----------
    image : (rows, cols) array of uint8, uint16, float32, float64 or bool
        The image, sieved at its own precision (flat zones are sets of
        exactly equal values; NaN is refused, -0 is +0), of any size. It is
        never modified.
    meshes : int or sequence of int
        Inclusive area thresholds in pixels, each >= 0 (a float is truncated
        toward zero); the steps run in the order given.
    filters : str, optional
        One letter for every mesh, or one letter per mesh: ``'m'`` maxima
        and minima (default), ``'o'`` maxima only (an opening), ``'c'``
        minima only (a closing), ``'M'`` at each area maxima then minima,
        ``'N'`` minima then maxima.
    output : str, optional
        ``'l'`` (or ``'sieved'``, default) the sieved image, in the image's
        value type; ``'b'`` (``'bandpass'``) what the step removed, previous
        minus sieved (int16 for uint8, int32 for uint16, the image's type for
        floats); ``'f'`` (``'flattened'``) that difference with
        each granule set to its peak; ``'e'`` (``'outlines'``) only the
        granules' outlines of it; ``'g'`` (``'granules'``) a
        :class:`Granules` list; ``'v'`` (``'state'``) a :class:`RegionState`.
    connectivity : {4, 8}, optional
        Pixel connectivity of the flat zones (default 4).
    proportion_old_area : float, optional
        Weight ``p`` in [0, 1) of a region's remembered area when it
        absorbs its neighbours (default 0: the plain area).
    threads : int, optional
        Most threads the call may use (default: as the environment variable
        ``WINNOW_THREADS`` allows; results do not depend on it).

    Returns
    -------
    ndarray, Granules or RegionState, or a list of them
        One result for a single mesh; a list with one result per mesh for a
        sequence. Images are freshly allocated, Fortran-ordered arrays of
        the image's shape.

    Raises
    ------
    WinnowError
        With ``.identifier`` ``winnow:areawinnow:NAME`` and the module's
        message: a value type not listed above (``badImageClass``), not 2-D
        (``badImageShape``), NaN in a float image (``nanValue``), a negative
        mesh (``badMesh``), an unknown filter (``badFilter``) or
        output (``badOutputType``), a filter string of the wrong length
        (``badFiltersLength``), connectivity other than 4 or 8
        (``badConnectivity``), ``p`` outside [0, 1) (``badProportion``).
    MemoryError
        Out of memory (a ``WinnowError`` too, ``winnow:areawinnow:outOfMemory``).

    Notes
    -----
    Equal extrema are met in column-major order, as in Octave: the answer is
    that of the logical image whatever its memory layout (a C-ordered array
    is transposed into the sieve's order, a Fortran-ordered one copied).
    The sieve's tables grow as needed (no "Out of space" failure); on uint8
    images within the Octave module's limits the results are the module's.
    The sieve releases the interpreter lock for the whole computation, so
    threads of Python sieving different images run in parallel.

    References
    ----------
    .. [1] J. A. Bangham, P. Chardaire, C. J. Pye and P. D. Ling,
       "Multiscale nonlinear decomposition: the sieve decomposition
       theorem", IEEE Trans. PAMI 18(5), 529-539, 1996.
    .. [2] J. A. Bangham, R. Harvey, P. D. Ling and R. V. Aldridge,
       "Morphological scale-space preserving transforms in many
       dimensions", J. Electronic Imaging 5(3), 283-299, 1996.

    Examples
    --------
    >>> import numpy as np, winnow
    >>> x = np.array([[1, 0, 0], [2, 2, 2]], dtype=np.uint8)
    >>> winnow.areawinnow(x, 3, connectivity=8)
    array([[1, 1, 1],
           [1, 1, 1]], dtype=uint8)
    >>> spike = np.zeros((5, 5), np.uint8); spike[2, 2] = 9
    >>> [int(s.max()) for s in winnow.areawinnow(spike, [0, 1])]
    [9, 0]
    >>> g = winnow.areawinnow(spike, 1, output="g")
    >>> len(g), int(g.value[0]), np.unravel_index(g.members[0], spike.shape)
    (1, 9, (array([2]), array([2])))
    """
    p = real_number("areawinnow", proportion_old_area, "badProportionClass", "proportion_old_area")
    if not (0.0 <= p < 1.0):
        fail("areawinnow", "badProportion", "proportionOldArea must be in range 0=<MaxAreaVariation<1")
    return _planar("areawinnow", image, meshes, filters, output, connectivity, p, False, threads)


def extwinnow(image, meshes, filters="m", output="l", connectivity=4, extrema=None, *, threads=None):
    """Sieve a 2-D image by area with the plain area memory (extremal-region parameters).

    The planar sieve of :func:`areawinnow` whose regions remember their
    plain area, and whose granules carry the area before the merge in
    ``last_area``. The extremal-region parameters are checked and not used.

    Parameters
    ----------
    image, meshes, filters, output, connectivity, threads
        As for :func:`areawinnow`.
    extrema : sequence of float, optional
        ``[levels, ratio, minarea, ...]``: levels in [2, 256), ratio >= 0,
        minarea >= 0 when given (further elements unchecked).

    Returns
    -------
    ndarray, Granules or RegionState, or a list of them
        As for :func:`areawinnow`.

    Raises
    ------
    WinnowError
        As for :func:`areawinnow` (identifiers ``winnow:extwinnow:NAME``),
        and ``badLevels``, ``badRatio``, ``badMinarea`` for the parameters.

    Notes
    -----
    With p = 0, areawinnow and extwinnow give the same images.

    References
    ----------
    .. [1] J. A. Bangham et al., "Multiscale nonlinear decomposition: the
       sieve decomposition theorem", IEEE Trans. PAMI 18(5), 1996.

    Examples
    --------
    >>> import numpy as np, winnow
    >>> spike = np.zeros((4, 4), np.uint8); spike[1:3, 1:3] = 5
    >>> int(winnow.extwinnow(spike, 4, output="g").last_area[0])
    4
    """
    if extrema is not None:
        v = np.atleast_1d(np.asarray(extrema, dtype=float))
        if v.size >= 1 and not (2.0 <= v[0] < 256.0):
            fail("extwinnow", "badLevels", "levels must be in range 2=<levels<256")
        if v.size >= 2 and not v[1] >= 0.0:
            fail("extwinnow", "badRatio", "ratio must be in range 0=<ratio")
        if v.size >= 3 and not v[2] >= 0.0:
            fail("extwinnow", "badMinarea", "minarea must be in range 0<minarea")
    return _planar("extwinnow", image, meshes, filters, output, connectivity, 0.0, True, threads)


def areawinnow32(image, meshes, filters="m", output="l", connectivity=4, *, threads=None):
    """Sieve a 2-D image by area as the module for 32-bit hosts does.

    The planar sieve of :func:`areawinnow` in its 32-bit-host form: no area
    memory, no ``'v'`` output, quarter-size extremum lists, granules with
    area, value and level only, and a neighbour larger than the region
    built so far taking over the root of a merge.

    Parameters
    ----------
    image, meshes, filters, output, connectivity, threads
        As for :func:`areawinnow` (``output`` one of ``'l'``, ``'b'``,
        ``'f'``, ``'e'``, ``'g'``).

    Returns
    -------
    ndarray or Granules, or a list of them
        As for :func:`areawinnow`.

    Raises
    ------
    WinnowError
        As for :func:`areawinnow` (identifiers ``winnow:areawinnow32:NAME``);
        ``Out of space for list of minima`` (or maxima) on images with many
        small extrema.

    References
    ----------
    .. [1] J. A. Bangham et al., "Multiscale nonlinear decomposition: the
       sieve decomposition theorem", IEEE Trans. PAMI 18(5), 1996.

    Examples
    --------
    >>> import numpy as np, winnow
    >>> spike = np.zeros((5, 5), np.uint8); spike[2, 2] = 9
    >>> int(winnow.areawinnow32(spike, 1).max())
    0
    """
    return _planar("areawinnow32", image, meshes, filters, output, connectivity, 0.0, False, threads)


def _resolution(module, spacing):
    """The depth resolution R of spacing R or (R, 1, 1)."""
    if isinstance(spacing, (tuple, list, np.ndarray)):
        s = list(np.asarray(spacing).ravel())
        if len(s) != 3 or any(not isinstance(v, numbers.Real) or v != 1 for v in s[1:]):
            fail(module, "badSpacing", "spacing must be a depth resolution R or (R, 1, 1): rows and columns have unit spacing")
        spacing = s[0]
    if isinstance(spacing, (bool, np.bool_)) or not isinstance(spacing, numbers.Real):
        fail(module, "badResolution", "Depth resolution must be positive integer")
    r = float(spacing)
    if not (r == r and r >= 1 and math.isfinite(r) and r == math.trunc(r)):
        fail(module, "badResolution", "Depth resolution must be positive integer")
    return int(r)


def _volume(module, volume, meshes, filters, output, spacing, connectivity, narrow):
    v = np.asarray(volume)
    if v.ndim == 2:
        v = v[np.newaxis]
        flat = True
    else:
        flat = False
    if v.ndim != 3:
        fail(module, "badImageShape", f"Input volume must be a (slices, rows, cols) array; got shape {np.shape(volume)}")
    D, M, N = v.shape
    if module == "volwinnow32":
        log_console(f"\nImage dimensions: {M} x {N} x {D}\n")
    R = _resolution(module, spacing)
    G = R - 1
    W = _winnow.whole_volume(M, N, D, G)
    limit = 2**31 - 1 if narrow else 2**63 - 1
    if R > 1 and (W < 0 or W > limit):
        fail(module, "resolutionTooLarge", "Depth resolution is too large")
    if narrow and W > limit:
        fail(module, "imageTooLarge", "Image dimension is too large")
    if np.iscomplexobj(meshes):
        fail(module, "complexInput", "Input arguments must be REAL")
    single = np.ndim(meshes) == 0
    mesh = np.atleast_1d(np.asarray(meshes))
    if mesh.ndim != 1 or not (np.issubdtype(mesh.dtype, np.number) or mesh.size == 0) or mesh.dtype == np.bool_:
        fail(module, "badMeshesClass", "Meshes must be a number or a 1-D sequence of numbers")
    mesh = [float(m) for m in mesh]
    if module == "volwinnow32":
        log_console("got here\n")
    letters = filters_of(module, filters, len(mesh))
    type_letter = output_of(module, output, "lbf", "Output type must by 'l', 'b' or 'f'")
    c = real_number(module, connectivity, "badConnectivity", "connectivity")
    if not (c == c and -1 < c < 256) or int(c) != 6:
        fail(module, "badConnectivity", "Connectivity must be 6")
    return v, mesh, single, letters, type_letter, G, flat


def _volume_results(results, single, flat, dtype, type_letter):
    if flat:
        results = [r[0] for r in results]
    if type_letter == "l":
        results = [restore_dtype(r, dtype) for r in results]
    return one_or_list(results, single)


def volwinnow(volume, meshes, filters="m", output="l", spacing=1, connectivity=6):
    """Sieve a 3-D volume by weighted volume over its 6-connected flat zones.

    For each mesh in turn, merges every regional maximum and/or minimum
    whose weighted volume (voxels, plus ``R - 1`` for each pair of
    slice-adjacent voxels of the region) does not exceed the mesh into its
    nearest-valued neighbour. One result comes back for each mesh.

    Parameters
    ----------
    volume : (slices, rows, cols) array of uint8, uint16, float32, float64 or bool
        The volume, sieved at its own precision, at most 512 slices of
        2048 x 2048; a 2-D array is one slice. It is never modified.
    meshes : float or sequence of float
        Inclusive weighted-volume thresholds, in the order the steps run.
    filters : str, optional
        One letter for every mesh or one per mesh, as for
        :func:`areawinnow` (default ``'m'``).
    output : str, optional
        ``'l'`` the sieved volume (the volume's value type, default), ``'b'``
        the band-pass difference, ``'f'`` that difference with each granule
        flattened to its peak (int16 for uint8, int32 for uint16, float64
        for floats: the difference of two float32 values, exactly).
    spacing : int or (int, 1, 1), optional
        The depth resolution R: slices are R times as far apart as rows and
        columns (default 1), a positive whole number.
    connectivity : 6, optional
        The only connectivity there is.

    Returns
    -------
    ndarray or list of ndarray
        Arrays of the volume's shape, one per mesh for a sequence.

    Raises
    ------
    WinnowError
        ``winnow:volwinnow:NAME``: ``badImageClass``, ``badImageShape``,
        ``imageTooLarge`` ("Image dimension is too large"),
        ``badResolution`` ("Depth resolution must be positive integer"),
        ``resolutionTooLarge``, ``badFilter``, ``badFiltersLength``,
        ``badOutputType``, ``badConnectivity``.
    MemoryError
        Out of memory.

    Notes
    -----
    The very first step always runs the single-voxel pre-pass, also for a
    mesh of 0. The sieve runs on the calling thread without the interpreter
    lock.

    References
    ----------
    .. [1] J. A. Bangham, R. Harvey, P. D. Ling and R. V. Aldridge,
       "Morphological scale-space preserving transforms in many
       dimensions", J. Electronic Imaging 5(3), 283-299, 1996.

    Examples
    --------
    >>> import numpy as np, winnow
    >>> v = np.zeros((3, 4, 4), np.uint8); v[1, 1:3, 1:3] = 7
    >>> int(winnow.volwinnow(v, 4).max()), int(winnow.volwinnow(v, 3).max())
    (0, 7)
    >>> int(winnow.volwinnow(v, 4, spacing=2).max())
    0
    """
    image, dtype = sieve_image("volwinnow", volume, (2, 3), "volume")
    v, mesh, single, letters, type_letter, G, flat = _volume("volwinnow", image, meshes, filters, output,
                                                              spacing, connectivity, False)
    M, N, D = v.shape[1], v.shape[2], v.shape[0]
    if M > 2048 or N > 2048 or D > 512:
        fail("volwinnow", "imageTooLarge", "Image dimension is too large")
    results = core_call("volwinnow", _winnow.volume_sieve, v, mesh, letters, type_letter, G, False)
    return _volume_results(results, single, flat, dtype, type_letter)


def volwinnow32(volume, meshes, filters="m", output="l", spacing=1, connectivity=6):
    """Sieve a 3-D volume by weighted volume as the module for 32-bit hosts does.

    The sieve of :func:`volwinnow` on a float64 volume whose values are
    truncated toward zero and wrapped to 8 bits (257 becomes 1), with
    32-bit links; its set-up lines go to the ``winnow`` logger.

    Parameters
    ----------
    volume : (slices, rows, cols) array of float64
        The volume; values must be finite and within the 32-bit range.
    meshes, filters, output, spacing, connectivity
        As for :func:`volwinnow`.

    Returns
    -------
    ndarray or list of ndarray
        As for :func:`volwinnow` (uint8 sieved volumes).

    Raises
    ------
    WinnowError
        As for :func:`volwinnow` (``winnow:volwinnow32:NAME``), ``badImageClass``
        ("Image must be double"), ``badImageValue``.

    Notes
    -----
    The wrap to 8 bits is the module's own; use :func:`volwinnow` for
    sieving 8-bit volumes.

    Examples
    --------
    >>> import numpy as np, winnow
    >>> v = np.zeros((2, 3, 3)); v[0, :2, :2] = 257.0
    >>> int(winnow.volwinnow32(v, 0)[0, 1, 1])
    1
    """
    a = np.asarray(volume)
    if a.dtype != np.float64:
        fail("volwinnow32", "badImageClass", f"Image must be double; got {a.dtype.name}")
    if a.ndim not in (2, 3):
        fail("volwinnow32", "badImageShape", f"Input volume must be a (slices, rows, cols) array; got shape {a.shape}")
    v3 = a[np.newaxis] if a.ndim == 2 else a
    if v3.shape[1] > 2048 or v3.shape[2] > 2048 or v3.shape[0] > 512:
        fail("volwinnow32", "imageTooLarge", "Image dimension is too large")
    v, mesh, single, letters, type_letter, G, flat = _volume("volwinnow32", a, meshes, filters, output, spacing,
                                                              connectivity, True)
    if len(mesh) == 0:
        return one_or_list([], single)
    log_console("225 got here\n")
    log_console(" 238 got here\n")
    with np.errstate(invalid="ignore"):
        t = np.trunc(v)
        if not np.all((t >= -2**31) & (t <= 2**31 - 1)):
            fail("volwinnow32", "badImageValue", "Image values must be finite and within the 32-bit integer range")
    wrapped = (t.astype(np.int64) & 0xFF).astype(np.uint8)
    log_console(" 241 got here\n")
    results = core_call("volwinnow32", _winnow.volume_sieve, wrapped, mesh, letters, type_letter, G, True)
    return _volume_results(results, single, flat, np.dtype(np.uint8), type_letter)


LINE_KINDS = {"sieved": "l", "bandpass": "b", "ends": "e", "granules": "g", "steps": "s"}


def _line_image(image):
    a = np.asarray(image)
    if a.ndim != 2:
        fail("linewinnow", "badImageShape", f"Input image must be a (rows, cols) array; got shape {a.shape}")
    if a.dtype == np.bool_ or np.issubdtype(a.dtype, np.integer):
        return np.asarray(a, dtype=np.float64)
    if not np.issubdtype(a.dtype, np.floating):
        fail("linewinnow", "badImageClass", f"Input image must be an integer, bool or float array; got {a.dtype.name}")
    a = np.asarray(a, dtype=np.float64)
    with np.errstate(invalid="ignore"):
        if not np.array_equal(np.trunc(a), a, equal_nan=False):
            if np.all(np.isfinite(a)):
                fail("linewinnow", "badImageValue",
                     "Input image must hold whole numbers (the line sieve works on integers): round or scale it first")
    return a


def linewinnow(image, meshes, output="l", polarity=0, bias=0, orientation=None, *, threads=None):
    """Sieve the scan lines of a 2-D image by run length.

    Cuts the image into scan lines (columns, diagonals or staircase lines)
    and, along every line, merges extremal runs of up to each mesh in
    length into their nearest-valued neighbour runs, in stages: each mesh
    is a stage that continues from the one before it and gives one result.

    Parameters
    ----------
    image : (rows, cols) array of integers, bool or whole-valued floats
        The image (values within the 32-bit integer range). Never modified.
    meshes : int or sequence of int
        Run lengths (>= 1), one stage each, in the order they run.
    output : str, optional
        What each stage gives: ``'l'`` the sieved image (default), ``'b'`` the
        band-pass sum of its granules, ``'e'`` the granules' amplitudes at
        their two ends, ``'s'`` the granule steps transformed (summed down
        the columns, weighted 1 2 1 along the rows, absolute values), or
        ``'g'`` the granule list as a structured array with fields ``row``,
        ``col`` (first pixel), ``length`` and ``amplitude``.
    polarity : int or sequence of int, optional
        Granules recorded: 1 positive only, -1 negative only, 0 both (default).
    bias : int or sequence of int, optional
        Extrema merged: 1 maxima only, -1 minima only, 0 both (default).
    orientation : (a, b), optional
        The scan lines: a >= rows gives the columns (default), ``(1, 1)``
        the diagonals down and to the right, other values staircase lines
        stepping one column right after a rows, then b rows, alternately.
    threads : int, optional
        Most threads the call may use (default: as ``WINNOW_THREADS``
        allows; results do not depend on it).

    Returns
    -------
    ndarray or list of ndarray
        float64 (rows, cols) images, or granule records, one per mesh for
        a sequence.

    Raises
    ------
    WinnowError
        ``winnow:linewinnow:NAME``: ``badImageClass``, ``badImageShape``,
        ``badImageValue`` (fractions, NaN, infinite or beyond 32 bits),
        ``badMesh`` ("Invalid mesh parameter"), ``badPolarity``, ``badBias``,
        ``badOrientation``, ``badOutputType``.

    Notes
    -----
    Octave's linewinnow truncates fractional values; here they are refused,
    since a float image cannot be sieved at its own precision by the line
    sieve.

    References
    ----------
    .. [1] J. A. Bangham, "Data-sieving hydrophobicity plots", Analytical
       Biochemistry 174, 142-145, 1988.

    Examples
    --------
    >>> import numpy as np, winnow
    >>> x = np.array([[0], [5], [0], [0], [3], [3], [0]])
    >>> winnow.linewinnow(x, [1, 2])[1].ravel()
    array([0., 0., 0., 0., 0., 0., 0.])
    >>> g = winnow.linewinnow(x, 1, output="g")
    >>> g.tolist()
    [(1, 0, 1, 5.0)]
    """
    module = "linewinnow"
    single = np.ndim(meshes) == 0
    mesh = np.atleast_1d(np.asarray(meshes, dtype=float))
    L = len(mesh)
    if isinstance(output, str):
        letter = LINE_KINDS.get(output, output)
    else:
        letter = None
    if not isinstance(letter, str) or len(letter) != 1:
        fail(module, "badOutputType", "Invalid output type specifier")
    pol = np.broadcast_to(np.asarray(polarity, dtype=float), (L,))
    bi = np.broadcast_to(np.asarray(bias, dtype=float), (L,))
    img = _line_image(image)
    M, N = img.shape
    if orientation is None:
        a, b = float(max(M, 1)), 1.0
    else:
        o = np.asarray(orientation, dtype=float).ravel()
        if o.size != 2:
            fail(module, "badOrientationSize", "Fourth input argument must be 2 element vector")
        a, b = float(o[0]), float(o[1])
    options = np.column_stack([mesh, pol, bi, np.arange(1, L + 1, dtype=float)]) if L else np.zeros((0, 4))
    t = threads_of(module, threads)
    results = core_call(module, _winnow.line_sieve, img, np.ascontiguousarray(options), letter * L, a, b, t)
    if letter == "g":
        results = [_line_granules(r, M) for r in results]
    return one_or_list(results, single)


def _line_granules(raw, M):
    body = raw[:, 1:]
    first = body[0].astype(np.int64) - 1
    out = np.empty(body.shape[1], dtype=[("row", np.int64), ("col", np.int64), ("length", np.int64),
                                         ("amplitude", np.float64)])
    out["row"] = first % max(M, 1)
    out["col"] = first // max(M, 1)
    out["length"] = body[1]
    out["amplitude"] = body[2]
    return out
