# SPDX-License-Identifier: BSD-3-Clause
"""Sieve (or warp) many image files at once on a Dask cluster.

:func:`run` maps one of the package's per-image functions, or one of your
own, over a folder, a glob, a list of paths or a list of arrays, on a
``dask.distributed`` cluster: a local cluster of worker processes on this
machine when none is given, or the cluster of any scheduler address. The
workers read the images and write the results themselves, each result
under a temporary name first, so that a result under its final name is
always complete, and a re-run skips every image whose results are there.
``python3 -m winnow.batch`` is the same from the shell.

Dask (Debian's ``python3-distributed``), imageio and tifffile are needed
only here, and are imported only when a batch runs.
"""

import argparse
import ast
import csv
import dataclasses
import glob as globbing
import hashlib
import io
import json
import math
import numbers
import os
import shutil
import sys
import tempfile
import time
import uuid
import warnings

import numpy as np

__all__ = ["run", "Summary", "IMAGE_EXTENSIONS", "main"]

#: File name endings taken as images from a folder or a glob (any case).
IMAGE_EXTENSIONS = (".png", ".tif", ".tiff", ".jpg", ".jpeg")

#: The package's functions a batch can map by name, with what each takes:
#: "plane" a grey (rows, cols) image, "volume" a (slices, rows, cols) stack,
#: "rgb" a (rows, cols, 3) image. The sieves' first argument after the
#: image is the meshes, which name their results.
FUNCTIONS = {
    "areawinnow": "plane",
    "extwinnow": "plane",
    "linewinnow": "plane",
    "volwinnow": "volume",
    "splinebend": "rgb",
    "facetbend": "rgb",
}
_SIEVES = ("areawinnow", "extwinnow", "linewinnow", "volwinnow")
_THREADED = ("areawinnow", "extwinnow", "linewinnow")

#: The hidden folder of the output folder that keeps each image's record of
#: completion and, below tmp/, the results being written.
STATE_FOLDER = ".winnow-batch"

# Octave's rgb2gray weights, so that an RGB image gives the grey image
# winnow_batch sieves.
_GREY_WEIGHTS = (0.298936021293775, 0.587043074451121, 0.114020904255103)


@dataclasses.dataclass
class Summary:
    """What a batch did, image by image.

    Attributes
    ----------
    done : list of str
        The images computed and written by this run, in input order.
    skipped : list of str
        The images whose results were already complete (a re-run).
    failed : list of (str, str)
        Each failing image and why it failed.
    seconds : float
        Wall-clock time of the whole batch, cluster start included.
    outdir : str
        The output folder.
    notes : list of str
        Remarks on the inputs, such as the subfolders of a folder that were
        not searched.
    """

    done: list
    skipped: list
    failed: list
    seconds: float
    outdir: str
    notes: list = dataclasses.field(default_factory=list)

    @property
    def ok(self):
        """True when no image failed."""
        return not self.failed

    def __str__(self):
        lines = [f"winnow.batch: {len(self.done)} done, {len(self.skipped)} skipped, "
                 f"{len(self.failed)} failed in {self.seconds:.1f} s ({self.outdir})"]
        lines += [f"  failed {name}: {reason}" for name, reason in self.failed]
        return "\n".join(lines)


@dataclasses.dataclass(frozen=True)
class _Job:
    """Everything a worker needs to know about the batch (small, pickled once a task)."""

    function: object       # a name of FUNCTIONS or a callable
    kind: str              # "plane", "volume", "rgb" or "as-read"
    args: tuple
    kwargs: dict
    suffixes: tuple        # one name suffix per result of a sieve, or ()
    tag: str               # the name suffix of a non-sieve's results
    key: str               # digest of function and arguments
    outdir: str
    run_id: str


# ---------------------------------------------------------------- inputs

def _is_image_name(name):
    return not name.startswith(".") and name.lower().endswith(IMAGE_EXTENSIONS)


def _stem(path):
    """NAME_EXT of a file: the extension stays in, so that a.png and a.tif
    never share a result name."""
    base = os.path.basename(path)
    name, ext = os.path.splitext(base)
    return f"{name}_{ext[1:]}" if ext else name


def _expand(inputs):
    """The inputs as a list of (stem, path or array), in name order within a
    folder or glob, and notes on what was left out."""
    notes = []
    if isinstance(inputs, (str, os.PathLike, np.ndarray)):
        inputs = [inputs]
    if isinstance(inputs, dict):
        items = [(str(k), v) for k, v in inputs.items()]
        return [(k, np.asarray(v)) if not isinstance(v, (str, os.PathLike)) else (k, os.fspath(v)) for k, v in items], notes
    inputs = list(inputs)
    width = len(str(max(len(inputs) - 1, 0)))
    items = []
    for i, x in enumerate(inputs):
        if isinstance(x, (str, os.PathLike)):
            x = os.fspath(x)
            if os.path.isdir(x):
                names = sorted(os.listdir(x))
                items += [(_stem(n), os.path.join(x, n)) for n in names if _is_image_name(n)
                          and os.path.isfile(os.path.join(x, n))]
                skipped = [n for n in names if os.path.isdir(os.path.join(x, n)) and not n.startswith(".")]
                if skipped:
                    notes.append(f"{x}: subfolders not searched: {', '.join(skipped)}")
            elif globbing.has_magic(x):
                paths = sorted(p for p in globbing.glob(x) if os.path.isfile(p))
                items += [(_stem(p), p) for p in paths if _is_image_name(os.path.basename(p))]
            elif os.path.isfile(x):
                items.append((_stem(x), x))
            else:
                raise FileNotFoundError(f"winnow.batch: no such file or folder: {x}")
        else:
            items.append((f"image{i:0{width}d}", np.asarray(x)))
    return items, notes


def _pages(path):
    """The pages of an image file, each (rows, cols) or (rows, cols, colours),
    in the file's own value type."""
    if path.lower().endswith((".tif", ".tiff")):
        import tifffile
        with tifffile.TiffFile(path) as tif:
            pages = []
            for page in tif.pages:
                a = page.asarray(maxworkers=1)
                axes = page.axes
                if "S" in axes and axes.index("S") < len(axes) - 1:
                    a = np.moveaxis(a, axes.index("S"), -1)
                pages.append(a)
        if not pages:
            raise ValueError("the TIFF file has no pages")
        return pages
    import imageio
    return [np.asarray(imageio.imread(path))]


def _grey(a):
    """A (rows, cols) image of a page: colour planes (alpha left out)
    combined as Octave's rgb2gray does, in the page's value type."""
    if a.ndim == 2:
        return a
    if a.ndim == 3 and a.shape[2] in (1, 2):
        return a[:, :, 0]
    if a.ndim == 3 and a.shape[2] in (3, 4):
        g = a[:, :, 0] * _GREY_WEIGHTS[0] + a[:, :, 1] * _GREY_WEIGHTS[1] + a[:, :, 2] * _GREY_WEIGHTS[2]
        if np.issubdtype(a.dtype, np.integer):
            info = np.iinfo(a.dtype)
            g = np.clip(np.round(g), info.min, info.max)
        return g.astype(a.dtype)
    raise ValueError(f"not an image: shape {a.shape}")


def _rgb(a):
    """A (rows, cols, 3) image of a page (grey repeated, alpha left out)."""
    if a.ndim == 2:
        return np.repeat(a[:, :, np.newaxis], 3, axis=2)
    if a.ndim == 3 and a.shape[2] in (1, 2):
        return np.repeat(a[:, :, :1], 3, axis=2)
    if a.ndim == 3 and a.shape[2] in (3, 4):
        return a[:, :, :3]
    raise ValueError(f"not an image: shape {a.shape}")


# ---------------------------------------------------------------- naming and records

def _mesh_suffixes(meshes):
    """One name suffix a result: _mMESH with the mesh as the sieves use it
    (truncated toward zero), and _sSTEP (counted from 1) where a mesh
    repeats. A single mesh (not a sequence) has one result."""
    ms = [meshes] if np.ndim(meshes) == 0 else list(np.asarray(meshes).ravel())
    names = []
    for m in ms:
        try:
            names.append(str(math.trunc(float(m))))
        except (OverflowError, ValueError):
            names.append(str(m))
    repeated = {n for n in names if names.count(n) > 1}
    return tuple(f"_m{n}_s{k + 1}" if n in repeated else f"_m{n}" for k, n in enumerate(names))


def _canonical(value):
    """A JSON form of an argument that changes whenever the argument does."""
    if isinstance(value, np.ndarray):
        return {"ndarray": hashlib.sha256(np.ascontiguousarray(value).tobytes()).hexdigest(),
                "dtype": value.dtype.str, "shape": list(value.shape)}
    if isinstance(value, np.generic):
        return value.item()
    if isinstance(value, (list, tuple)):
        return [_canonical(v) for v in value]
    if isinstance(value, dict):
        return {str(k): _canonical(v) for k, v in sorted(value.items())}
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    return repr(value)


def _function_id(function):
    if isinstance(function, str):
        return function
    return f"{getattr(function, '__module__', '?')}.{getattr(function, '__qualname__', repr(function))}"


def _source_id(source):
    """What identifies an input's content: size and change time of a file,
    a digest of an array."""
    if isinstance(source, str):
        st = os.stat(source)
        return {"size": st.st_size, "mtime_ns": st.st_mtime_ns}
    return _canonical(np.asarray(source))


def _record_path(outdir, stem):
    return os.path.join(outdir, STATE_FOLDER, stem + ".json")


def _complete(job, stem, source):
    """The image's record if its results are complete (the record names this
    job and this input, and every result it lists is there under its final
    name), else None."""
    try:
        with open(_record_path(job.outdir, stem)) as f:
            record = json.load(f)
        if record.get("job") != job.key or record.get("source") != _source_id(source):
            return None
        # A result must still have the size it was written with: a file cut
        # short (a crash of the machine before the data reached the disk)
        # is no result.
        if all(os.path.getsize(os.path.join(job.outdir, name)) == size for name, size in record["results"].items()):
            return record
    except (OSError, ValueError, KeyError, TypeError, AttributeError):
        pass  # no record, or one of another form: not complete
    return None


def _atomic(final, tmpdir, write):
    """Writes a file through write(file object) under a temporary name in
    tmpdir (same file system) and renames it to final once it is complete;
    gives its size. (No fsync: under load it cost more than the sieve, and
    the record of completion holds each result's size instead.)"""
    part = os.path.join(tmpdir, f"{os.path.basename(final)}.{uuid.uuid4().hex}.part")
    try:
        with open(part, "wb") as f:
            write(f)
            size = f.tell()
        os.replace(part, final)
        return size
    finally:
        if os.path.exists(part):
            os.remove(part)


# ---------------------------------------------------------------- results

def _write_csv(f, records):
    text = io.StringIO(newline="")
    w = csv.writer(text, lineterminator="\n")
    w.writerow(records.dtype.names)
    w.writerows(records.tolist())
    f.write(text.getvalue().encode())


def _result_file(value, colour):
    """The extension and the writer of one result: 8- and 16-bit images as
    PNG, every other array (signed differences, floats, stacks of pages) as
    TIFF, granule lists as CSV, region states as .npz."""
    from . import sieves
    if isinstance(value, sieves.Granules):
        return ".csv", lambda f: _write_csv(f, value.to_records())
    if isinstance(value, sieves.RegionState):
        fields = {k.name: getattr(value, k.name) for k in dataclasses.fields(value)}
        return ".npz", lambda f: np.savez(f, **fields)
    a = np.asarray(value)
    if a.dtype.names:
        return ".csv", lambda f: _write_csv(f, a)
    if a.dtype in (np.uint8, np.uint16) and (a.ndim == 2 or (colour and a.ndim == 3 and a.shape[2] in (3, 4))):
        import imageio
        # zlib level 3: a tenth of the time of imageio's default 9, for
        # files about a fifth larger.
        return ".png", lambda f: imageio.imwrite(f, a, format="PNG", compression=3)
    import tifffile
    photometric = "rgb" if colour and a.ndim >= 3 and a.shape[-1] == 3 else "minisblack"
    return ".tif", lambda f: tifffile.imwrite(f, a, photometric=photometric)


class _Pages(list):
    """The per-page results of a multi-page input that cannot be stacked
    into one array (granule lists): written one file a page."""


def _call(job, image):
    from . import sieves, warps
    f = job.function
    if isinstance(f, str):
        f = getattr(sieves, f, None) or getattr(warps, f)
    r = f(image, *job.args, **job.kwargs)
    return list(r) if isinstance(r, (list, tuple)) else [r]


def _compute(job, pages):
    """The results of one input, one per output of the function."""
    if job.kind == "volume":
        grey = [_grey(p) for p in pages]
        if len({g.shape for g in grey}) > 1:
            raise ValueError("the pages differ in size, so they are no volume")
        return _call(job, grey[0] if len(grey) == 1 else np.stack(grey))
    per_page = []
    for p in pages:
        if job.kind == "plane":
            per_page.append(_call(job, _grey(p)))
        elif job.kind == "rgb":
            x = _rgb(p)
            wanted = np.uint8 if job.function == "facetbend" else np.float32
            out = _call(job, x.astype(wanted) if x.dtype != wanted and job.function == "splinebend" else x)
            # A warp moves pixels: give them back the image's own value type
            # and, for a grey image, its one plane.
            out = [o.astype(p.dtype) if job.function == "splinebend" and np.issubdtype(p.dtype, np.integer)
                   and o.dtype != p.dtype else o for o in out]
            per_page.append([o[:, :, 0] if p.ndim == 2 else o for o in out])
        else:
            per_page.append(_call(job, p))
    if len(per_page) == 1:
        return per_page[0]
    results = []
    for k in range(len(per_page[0])):
        vals = [r[k] for r in per_page]
        arrays = all(isinstance(v, np.ndarray) and v.dtype.names is None for v in vals)
        if arrays and len({(v.shape, v.dtype) for v in vals}) == 1:
            results.append(np.stack(vals))
        else:
            results.append(_Pages(vals))
    return results


def _one(item, job):
    """One image, on a worker: ("skipped" | "done" | "failed", stem, reason)."""
    stem, source = item
    tmpdir = os.path.join(job.outdir, STATE_FOLDER, "tmp", stem)
    try:
        record = _complete(job, stem, source)
        if record is not None:
            # Completed by this run already: by an attempt whose worker died
            # before its answer reached the scheduler.
            return ("done" if record.get("run") == job.run_id else "skipped"), stem, ""
        # Leftovers of an attempt whose worker died go first.
        shutil.rmtree(tmpdir, ignore_errors=True)
        os.makedirs(tmpdir, exist_ok=True)
        record = _record_path(job.outdir, stem)
        if os.path.exists(record):
            os.remove(record)
        source_id = _source_id(source)
        pages = _pages(source) if isinstance(source, str) else [np.asarray(source)]
        results = _compute(job, pages)
        if job.suffixes and len(results) != len(job.suffixes):
            raise RuntimeError(f"{len(results)} results for {len(job.suffixes)} meshes")
        suffixes = job.suffixes or ((job.tag,) if len(results) == 1 else
                                    tuple(f"{job.tag}_{k + 1}" for k in range(len(results))))
        colour = job.kind == "rgb" or job.kind == "as-read"
        names = {}
        for value, suffix in zip(results, suffixes):
            parts = [(f"_p{k + 1}", v) for k, v in enumerate(value)] if isinstance(value, _Pages) else [("", value)]
            for page_suffix, v in parts:
                ext, write = _result_file(v, colour)
                name = stem + suffix + page_suffix + ext
                names[name] = _atomic(os.path.join(job.outdir, name), tmpdir, write)
        text = json.dumps({"job": job.key, "run": job.run_id, "source": source_id, "results": names}).encode()
        _atomic(record, tmpdir, lambda f: f.write(text))
        return "done", stem, ""
    except Exception as e:  # every failure of one image is that image's alone
        identifier = getattr(e, "identifier", "")
        reason = f"{type(e).__name__}: {identifier + ': ' if identifier else ''}{e}"
        return "failed", stem, reason
    finally:
        shutil.rmtree(tmpdir, ignore_errors=True)


# ---------------------------------------------------------------- the batch

def _job(function, args, kwargs, outdir, run_id):
    if isinstance(function, str):
        if function not in FUNCTIONS:
            raise ValueError(f"winnow.batch: unknown function {function!r}: one of {', '.join(FUNCTIONS)}, "
                             "or a callable")
        kind = FUNCTIONS[function]
        if function in _THREADED:
            # The workers keep the cores busy with one image each.
            kwargs = {"threads": 1, **kwargs}
        if function in _SIEVES:
            if args:
                meshes = args[0]
            elif "meshes" in kwargs:
                meshes = kwargs["meshes"]
            else:
                raise TypeError(f"winnow.batch: {function} needs its meshes")
            suffixes = _mesh_suffixes(meshes)
        else:
            suffixes = ()
        tag = "_" + function
    elif callable(function):
        kind, suffixes = "as-read", ()
        tag = "_" + getattr(function, "__name__", "result").strip("<>")
    else:
        raise TypeError("winnow.batch: function must be a name or a callable")
    key = hashlib.sha256(json.dumps([_function_id(function), _canonical(list(args)), _canonical(kwargs)],
                                    sort_keys=True).encode()).hexdigest()
    return _Job(function, kind, tuple(args), dict(kwargs), suffixes, tag, key, outdir, run_id)


def _check_arguments(job):
    """Calls a sieve once on a tiny image, so that bad meshes, filters or
    options fail once, before any image is read, with the sieve's own error."""
    if job.function in _SIEVES:
        probe = np.zeros((1, 2, 2) if job.kind == "volume" else (2, 2), np.uint8)
        _call(job, probe)


def _check_cluster(client, timeout=60):
    """Fails at once, rather than waiting for ever, where the cluster has no
    worker or its workers cannot import this package (a worker that cannot
    unpickle a task dies, and its nanny stops)."""
    try:
        client.wait_for_workers(1, timeout=timeout)
    except Exception as e:
        raise RuntimeError(f"winnow.batch: no Dask worker joined {client.scheduler.address} "
                           f"within {timeout} s") from e
    try:
        # eval pickles by name: the workers need nothing of ours to run it.
        client.run(eval, "__import__('winnow.batch') and None")
    except ImportError as e:
        raise RuntimeError(f"winnow.batch: the Dask workers cannot import winnow ({e}); "
                           "install the package where the workers run, or put it on their PYTHONPATH") from e


def _cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def _progress(total, enabled):
    if not enabled:
        return None
    try:
        from tqdm import tqdm
    except ImportError:
        return None
    return tqdm(total=total, desc="winnow.batch", unit="image", file=sys.stderr)


def run(inputs, outdir, function="areawinnow", *args, client=None, workers=None, progress=True, **kwargs):
    """Map a sieve (or warp) over many images on a Dask cluster, resuming where a run left off.

    Each image is read by a worker, passed to ``function`` with ``args``
    and ``kwargs``, and each result written by that worker into ``outdir``
    under a temporary name that is renamed when the file is complete. An
    image whose results are all there from an earlier run with the same
    function and arguments (and an unchanged input) is skipped. A failing
    image is reported and does not stop the others.

    Parameters
    ----------
    inputs : str, path, array, or a sequence or dict of them
        A folder (its PNG, TIFF and JPEG files, by name ending in ``.png``,
        ``.tif``, ``.tiff``, ``.jpg`` or ``.jpeg`` in any case; hidden files
        and subfolders left out), a glob such as ``"scans/*.tif"``, image
        paths, or arrays. Arrays in a sequence are named ``image0``,
        ``image1``, ...; in a dict by their keys.
    outdir : str or path
        The output folder, made if missing. Keep it apart from the inputs.
    function : str or callable, optional
        ``"areawinnow"`` (default), ``"extwinnow"``, ``"linewinnow"``,
        ``"volwinnow"``, ``"splinebend"``, ``"facetbend"``, or any function
        ``f(image, *args, **kwargs)`` returning an array or a list of arrays
        (it must be importable by the workers, or be picklable by value).
    *args, **kwargs
        The function's own arguments after the image, e.g. the meshes,
        filters and output of a sieve. Sieves that take ``threads`` get
        ``threads=1`` unless given: the workers already fill the cores.
    client : dask.distributed.Client or str, optional
        The cluster to run on: a client, or a scheduler's address such as
        ``"tcp://head:8786"``. Default: a local cluster of worker processes,
        one a core (or ``workers``), each running one image at a time,
        started for this batch and stopped after it.
    workers : int, optional
        The number of worker processes of the default local cluster.
    progress : bool, optional
        Show a progress bar on standard error (tqdm, where installed).

    Returns
    -------
    Summary
        The images done, skipped and failed (with reasons), and the time.

    Raises
    ------
    WinnowError
        Arguments the sieve refuses (checked once on a tiny image before
        any work starts).
    ValueError, TypeError, FileNotFoundError
        An unknown function, missing meshes, an input that does not exist,
        two inputs with the same name (their results would collide), or an
        output folder that is an input folder.
    RuntimeError
        A cluster with no worker after a minute, or whose workers cannot
        import winnow.

    Notes
    -----
    What a function gets, and what is written:

    - The planar sieves and ``linewinnow`` get each page as a grey image in
      the file's own value type (RGB combined as Octave's ``rgb2gray``
      does; 16-bit files stay 16-bit); a multi-page TIFF is sieved page by
      page and its results are multi-page TIFFs. ``volwinnow`` gets the
      pages as one volume. The warps get (rows, cols, 3) images (a grey
      image as three equal planes, written back grey; ``splinebend``'s
      float result in the image's own value type).
    - A sieve's results are named ``NAME_EXT_mMESH`` (``a.png`` at mesh 10:
      ``a_png_m10.png``; a repeated mesh adds ``_sSTEP``), as
      ``winnow_batch`` names them; other functions' ``NAME_EXT_FUNCTION``.
      8- and 16-bit images are written as PNG, every other array (signed
      differences, floats, pages) as TIFF, granule lists as CSV with a
      header line, region states as ``.npz``.
    - Each image's record of completion (the function and arguments, the
      input's size and change time, the result names and sizes) and the files being
      written live in the hidden folder ``.winnow-batch`` of ``outdir``; a
      result whose size is no longer the one written is made again. A
      worker that dies mid-image leaves no file under a final name; its
      image is given to another worker (Dask gives up after the same image
      killed three workers, and reports it failed).
    - On a cluster of other machines, every worker must see ``inputs`` and
      ``outdir`` under the same paths (a shared file system); array inputs
      are sent to the workers.
    - The default cluster's workers are new Python processes that import
      the calling script again: in a script, call ``run`` under ``if
      __name__ == "__main__":``. Each worker gets an equal share of the
      machine's memory, and Dask restarts a worker that outgrows it: for
      images that need more, give fewer ``workers``.

    Examples
    --------
    >>> import os, tempfile, numpy as np, winnow.batch
    >>> out = tempfile.mkdtemp()
    >>> spikes = [np.eye(6, dtype=np.uint8) * 9, np.full((4, 4), 3, np.uint8)]
    >>> s = winnow.batch.run(spikes, out, "areawinnow", [1, 10], workers=2, progress=False)
    >>> s.done, s.failed
    (['image0', 'image1'], [])
    >>> sorted(os.listdir(out))
    ['.winnow-batch', 'image0_m1.png', 'image0_m10.png', 'image1_m1.png', 'image1_m10.png']
    >>> winnow.batch.run(spikes, out, "areawinnow", [1, 10], workers=2, progress=False).skipped
    ['image0', 'image1']
    """
    start = time.monotonic()
    outdir = os.path.abspath(os.fspath(outdir))
    items, notes = _expand(inputs)
    stems = [s for s, _ in items]
    twice = sorted({s for s in stems if stems.count(s) > 1})
    if twice:
        raise ValueError(f"winnow.batch: inputs share a name (their results would collide): {', '.join(twice)}")
    for x in ([inputs] if isinstance(inputs, (str, os.PathLike)) else inputs if isinstance(inputs, (list, tuple)) else []):
        if isinstance(x, (str, os.PathLike)) and os.path.isdir(x) and os.path.isdir(outdir) \
                and os.path.samefile(x, outdir):
            raise ValueError(f"winnow.batch: the output folder is an input folder: {outdir} (keep them apart)")
    run_id = uuid.uuid4().hex[:12]
    job = _job(function, args, kwargs, outdir, run_id)
    _check_arguments(job)
    os.makedirs(os.path.join(outdir, STATE_FOLDER, "tmp"), exist_ok=True)

    from distributed import Client, LocalCluster, as_completed
    own_client = own_cluster = scratch = None
    with warnings.catch_warnings():
        # Tornado's own deprecation notices as Dask starts its event loop.
        warnings.simplefilter("ignore", DeprecationWarning)
        if client is None:
            scratch = tempfile.mkdtemp(prefix="winnow-batch-")
            own_cluster = LocalCluster(n_workers=workers or _cores(), threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None, local_directory=scratch,
                                       env={"WINNOW_THREADS": "1", "OMP_NUM_THREADS": "1"}, silence_logs=40)
            client = own_client = Client(own_cluster)
        elif isinstance(client, str):
            client = own_client = Client(client)
    status = {}
    bar = None
    futures = []
    try:
        _check_cluster(client)
        bar = _progress(len(items), progress)
        todo = [(s, x) for s, x in items if not (os.path.isdir(outdir) and _complete(job, s, x) is not None)]
        for s, _ in items:
            status.setdefault(s, ("skipped", ""))
        for s, _ in todo:
            del status[s]
        if bar is not None:
            bar.update(len(items) - len(todo))
        keys = [f"winnow-batch-{run_id}-{k}" for k in range(len(todo))]
        futures = client.map(_one, todo, job=job, key=keys, pure=False)
        names = {f.key: s for f, (s, _) in zip(futures, todo)}
        for future in as_completed(futures):
            stem = names[future.key]
            if future.status == "finished":
                state, _, reason = future.result()
            else:
                exc = future.exception()
                state, reason = "failed", f"{type(exc).__name__}: {exc}"
                shutil.rmtree(os.path.join(outdir, STATE_FOLDER, "tmp", stem), ignore_errors=True)
            status[stem] = (state, reason)
            if bar is not None:
                bar.update(1)
            future.release()
    except BaseException:
        # Ctrl-C or a lost scheduler: nothing of this batch runs on.
        if futures:
            try:
                client.cancel(futures)
            except Exception:
                pass
        raise
    finally:
        if bar is not None:
            bar.close()
        if own_client is not None:
            own_client.close()
        if own_cluster is not None:
            own_cluster.close()
        if scratch is not None:
            shutil.rmtree(scratch, ignore_errors=True)
    summary = Summary([s for s in stems if status.get(s, ("",))[0] == "done"],
                      [s for s in stems if status.get(s, ("",))[0] == "skipped"],
                      [(s, status[s][1]) for s in stems if status.get(s, ("",))[0] == "failed"],
                      time.monotonic() - start, outdir, notes)
    if progress:
        print(summary, file=sys.stderr)
    return summary


# ---------------------------------------------------------------- the command line

def _number_list(text):
    try:
        values = [float(v) for v in text.replace(",", " ").split()]
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a list of numbers: {text!r}")
    return [int(v) if v.is_integer() else v for v in values]


def _option(text):
    name, sep, value = text.partition("=")
    if not sep or not name.isidentifier():
        raise argparse.ArgumentTypeError(f"not NAME=VALUE: {text!r}")
    try:
        return name, ast.literal_eval(value)
    except (ValueError, SyntaxError):
        return name, value


def main(argv=None):
    """The command ``python3 -m winnow.batch``; returns its exit status
    (0 all done or skipped, 1 some image failed, 2 bad arguments)."""
    p = argparse.ArgumentParser(
        prog="python3 -m winnow.batch",
        description="Sieve every image of folders, globs or files on a Dask cluster (a local one by default) "
                    "and write the results to OUTDIR; a re-run skips the images already done.")
    p.add_argument("inputs", nargs="+", metavar="INPUT", help="a folder, a quoted glob or an image file")
    p.add_argument("outdir", metavar="OUTDIR", help="the output folder (made if missing)")
    p.add_argument("--function", default="areawinnow", choices=[f for f in FUNCTIONS if FUNCTIONS[f] != "rgb"],
                   help="the sieve (default areawinnow)")
    p.add_argument("--meshes", type=_number_list, required=True, help="meshes, e.g. 10,100,1000")
    p.add_argument("--filters", help="one filter letter a mesh, e.g. mmm (planar and volume sieves)")
    p.add_argument("--output", help="output type letter (default l: the sieved image)")
    p.add_argument("--connectivity", type=int, help="4 or 8 (planar sieves)")
    p.add_argument("--option", type=_option, action="append", default=[], metavar="NAME=VALUE",
                   help="any other keyword argument of the sieve, e.g. spacing=2 or polarity=1")
    p.add_argument("--scheduler", metavar="ADDRESS", help="a Dask scheduler's address, e.g. tcp://head:8786 "
                   "(default: a local cluster on this machine)")
    p.add_argument("--workers", type=int, help="worker processes of the local cluster (default: one a core)")
    p.add_argument("--quiet", action="store_true", help="no progress bar")
    a = p.parse_args(argv)
    kwargs = dict(a.option)
    for name in ("filters", "output", "connectivity"):
        if getattr(a, name) is not None:
            kwargs[name] = getattr(a, name)
    try:
        s = run(a.inputs, a.outdir, a.function, a.meshes, client=a.scheduler, workers=a.workers,
                progress=not a.quiet, **kwargs)
    except (ValueError, TypeError, FileNotFoundError, RuntimeError) as e:
        print(e, file=sys.stderr)
        return 2
    if a.quiet:
        print(s)
    return 0 if s.ok else 1


if __name__ == "__main__":
    # Run as winnow.batch (not __main__), so that the workers unpickle the
    # tasks from the module they import.
    from winnow.batch import main as _main
    sys.exit(_main())
