# SPDX-License-Identifier: BSD-3-Clause
"""winnow.batch on a local Dask cluster of worker processes on loopback:
results equal direct calls, a worker killed mid-run loses nothing and
leaves no partial file, a re-run skips what is complete and redoes what
changed, and failures are reported image by image."""

import dataclasses
import glob
import os
import signal
import threading
import time

import numpy as np
import pytest

from batch_images import grey, read_pages, stem, write_mixed_folder
from conftest import need_distributed

import winnow
import winnow.batch as wb

MESHES = [10, 100, 1000]


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    need_distributed()
    from distributed import Client, LocalCluster
    scratch = tmp_path_factory.mktemp("dask")
    try:
        cluster = LocalCluster(n_workers=3, threads_per_worker=1, processes=True, host="127.0.0.1",
                               dashboard_address=None, local_directory=str(scratch), silence_logs=40)
    except Exception as e:  # a machine where worker processes cannot start
        pytest.skip(f"a local Dask cluster of 3 worker processes does not start here: {e!r}")
    c = Client(cluster)
    yield c
    c.close()
    cluster.close()


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    need_distributed()
    d = tmp_path_factory.mktemp("images")
    names = write_mixed_folder(str(d), np.random.default_rng(30), count=100)
    return str(d), names


def expected_results(path, meshes=MESHES, **kw):
    """What direct calls of areawinnow give for a file: one array a mesh
    (pages stacked for a multi-page file)."""
    pages = [grey(p) for p in read_pages(path)]
    per_page = [winnow.areawinnow(p, meshes, **kw) for p in pages]
    if len(pages) == 1:
        return per_page[0]
    return [np.stack([r[k] for r in per_page]) for k in range(len(meshes))]


def read_result(path):
    return np.stack(read_pages(path)) if path.endswith(".tif") and len(read_pages(path)) > 1 else read_pages(path)[0]


def leftovers(outdir):
    """Partial files anywhere below the output folder."""
    return [p for p in glob.glob(os.path.join(outdir, "**", "*"), recursive=True) if ".part" in os.path.basename(p)] + \
        [p for p in glob.glob(os.path.join(outdir, ".winnow-batch", "tmp", "*"))]


def check_results(folder, names, outdir, meshes=MESHES):
    for name in names:
        want = expected_results(os.path.join(folder, name), meshes)
        for mesh, w in zip(meshes, want):
            multi = w.ndim == 3
            got_path = os.path.join(outdir, f"{stem(name)}_m{mesh}.{'tif' if multi else 'png'}")
            got = read_result(got_path)
            assert got.dtype == w.dtype and np.array_equal(got, w), got_path


def test_results_equal_direct_calls_with_a_worker_killed_midway(client, folder, tmp_path):
    indir, names = folder
    with open(os.path.join(indir, "broken.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n not an image")
    try:
        outdir = str(tmp_path / "out")
        pids = client.run(os.getpid)
        victim = sorted(pids.values())[0]
        box = {}
        t = threading.Thread(target=lambda: box.update(s=wb.run(indir, outdir, "areawinnow", MESHES, "mmm",
                                                                client=client, progress=False)))
        t.start()
        records = os.path.join(outdir, ".winnow-batch", "*.json")
        deadline = time.monotonic() + 120
        while len(glob.glob(records)) < 10 and t.is_alive() and time.monotonic() < deadline:
            time.sleep(0.005)
        done_at_kill = len(glob.glob(records))
        os.kill(victim, signal.SIGKILL)
        t.join(180)
        assert not t.is_alive()
        assert 10 <= done_at_kill < 90, "the worker was not killed mid-run"
        assert victim not in client.run(os.getpid).values()
        s = box["s"]
        assert s.done == [stem(n) for n in sorted(names)], s
        assert [n for n, _ in s.failed] == ["broken_png"] and s.failed[0][1]
        assert not leftovers(outdir)
        check_results(indir, names, outdir)

        again = wb.run(indir, outdir, "areawinnow", MESHES, "mmm", client=client, progress=False)
        assert again.done == [] and again.skipped == s.done
        assert [n for n, _ in again.failed] == ["broken_png"]
    finally:
        os.remove(os.path.join(indir, "broken.png"))


def test_rerun_redoes_only_what_changed(client, tmp_path, rng):
    indir = tmp_path / "in"
    names = write_mixed_folder(str(indir), rng, count=6, shape=(40, 30))
    out = str(tmp_path / "out")
    run = lambda *a, **k: wb.run(str(indir), out, "areawinnow", *a, client=client, progress=False, **k)
    assert len(run([3, 30]).done) == 6
    stems = [stem(n) for n in sorted(names)]
    # Other arguments under the same result names: everything again.
    assert run([3, 30], "oc").done == stems
    assert run([3, 30], "oc").skipped == stems
    # A changed input, a lost result: only those images.
    first = sorted(names)[0]
    os.utime(indir / first, ns=(0, 0))
    os.remove(os.path.join(out, f"{stem(sorted(names)[1])}_m30.png"))
    s = run([3, 30], "oc")
    assert s.done == stems[:2] and s.skipped == stems[2:]
    # A result cut short under its name (the machine crashed before its
    # data reached the disk).
    with open(os.path.join(out, f"{stems[2]}_m3.png"), "r+b") as f:
        f.truncate(20)
    assert run([3, 30], "oc").done == [stems[2]]


PTS_OUT = np.array([[1, 1], [30, 1], [1, 20], [30, 20]], np.float32)
PTS_IN = np.array([[2, 1], [30, 3], [1, 20], [29, 19]], np.float32)


@pytest.mark.parametrize("function, args, kwargs, make, want", [
    ("volwinnow", (5,), {}, "stack", lambda x: [winnow.volwinnow(x, 5)]),
    ("linewinnow", ([2, 4],), {"output": "b"}, "grey16", lambda x: winnow.linewinnow(x, [2, 4], output="b")),
    ("areawinnow", (20,), {"output": "b", "connectivity": 8}, "grey",
     lambda x: [winnow.areawinnow(x, 20, output="b", connectivity=8)]),
    ("areawinnow", ([20],), {"output": "g"}, "grey", lambda x: [winnow.areawinnow(x, [20], output="g")[0].to_records()]),
    ("splinebend", (PTS_OUT, PTS_IN), {}, "grey",
     lambda x: [winnow.splinebend(np.dstack([x] * 3).astype(np.float32), PTS_OUT, PTS_IN)[:, :, 0].astype(np.uint8)]),
])
def test_other_functions_and_outputs(client, tmp_path, rng, function, args, kwargs, make, want):
    """Volumes from multi-page files, line sieves, signed differences,
    granule tables and a warp of grey images: each result file holds what
    the direct call gives, in its value type."""
    import tifffile
    from batch_images import smooth
    shape = (20, 30)
    if make == "stack":
        x = smooth(rng, (4,) + shape).astype(np.uint8)
    elif make == "grey16":
        x = smooth(rng, shape, 65536).astype(np.uint16)
    else:
        x = smooth(rng, shape).astype(np.uint8)
    tifffile.imwrite(tmp_path / "v.tif", x, photometric="minisblack")
    out = tmp_path / "out"
    s = wb.run([str(tmp_path / "v.tif")], str(out), function, *args, client=client, progress=False, **kwargs)
    assert s.done == ["v_tif"], s
    results = sorted(p for p in os.listdir(out) if not p.startswith("."))
    expected = want(x)
    assert len(results) == len(expected)
    for r, w in zip(results, expected):
        if r.endswith(".csv"):
            got = np.genfromtxt(str(out / r), delimiter=",", names=True, dtype=None)
            assert got.dtype.names == w.dtype.names and all(np.array_equal(got[f], w[f]) for f in w.dtype.names)
        else:
            got = read_result(str(out / r))
            assert got.dtype == w.dtype and np.array_equal(got, w), r


def test_failures_are_reported_per_image_and_arguments_checked_first(client, tmp_path, rng):
    good = np.zeros((5, 5), np.uint8)
    nan = np.full((5, 5), np.nan)
    s = wb.run({"good": good, "nan": nan, "cube": np.zeros((2, 2, 2, 2))}, str(tmp_path / "o"), "areawinnow", 1,
               client=client, progress=False)
    assert s.done == ["good"]
    reasons = dict(s.failed)
    assert set(reasons) == {"nan", "cube"}
    assert "winnow:areawinnow:nanValue" in reasons["nan"]
    # Nothing of a failing image is left behind.
    assert sorted(os.listdir(tmp_path / "o")) == [".winnow-batch", "good_m1.png"]
    assert sorted(os.listdir(tmp_path / "o" / ".winnow-batch")) == ["good.json", "tmp"]

    with pytest.raises(winnow.WinnowError, match="Filter"):
        wb.run([good], str(tmp_path / "p"), "areawinnow", [1, 2], "mx", client=client, progress=False)
    assert not os.path.exists(tmp_path / "p")
    for bad, error in [(("nope", 1), ValueError), (("volwinnow",), TypeError)]:
        with pytest.raises(error):
            wb.run([good], str(tmp_path / "p"), *bad, client=client, progress=False)
    for d in "ab":
        (tmp_path / d).mkdir()
        with open(tmp_path / d / "x.png", "wb") as f:
            f.write(b"")
    with pytest.raises(ValueError, match="share a name"):
        wb.run([str(tmp_path / "a" / "x.png"), str(tmp_path / "b" / "x.png")], str(tmp_path / "p"), "areawinnow", 1,
               client=client, progress=False)
    with pytest.raises(ValueError, match="keep them apart"):
        wb.run(str(tmp_path / "a"), str(tmp_path / "a"), "areawinnow", 1, client=client, progress=False)


def test_a_write_that_fails_midway_leaves_no_final_name(tmp_path, monkeypatch):
    """A write interrupted part-way (full disk, a killed process) leaves
    nothing under the result's name, and the next attempt completes it."""
    need_distributed()
    import imageio
    image = np.arange(48, dtype=np.uint8).reshape(6, 8)
    job = wb._job("areawinnow", ([0, 2],), {}, str(tmp_path), "t")
    real = imageio.imwrite
    calls = []

    def failing(f, a, **kw):
        calls.append(1)
        if len(calls) == 2:
            f.write(b"\x89PNG half")
            raise OSError(28, "No space left on device")
        return real(f, a, **kw)

    monkeypatch.setattr(imageio, "imwrite", failing)
    state, _, reason = wb._one(("x", image), job)
    assert state == "failed" and "No space left" in reason
    assert sorted(os.listdir(tmp_path)) == [".winnow-batch", "x_m0.png"]
    assert os.listdir(tmp_path / ".winnow-batch") == ["tmp"] and not os.listdir(tmp_path / ".winnow-batch" / "tmp")
    assert wb._one(("x", image), job)[0] == "done"
    # Complete: done for a second attempt of the same run (its first
    # attempt's answer was lost with its worker), skipped by the next run.
    assert wb._one(("x", image), job)[0] == "done"
    assert wb._one(("x", image), dataclasses.replace(job, run_id="u"))[0] == "skipped"
    assert np.array_equal(read_pages(str(tmp_path / "x_m2.png"))[0], winnow.areawinnow(image, 2))
