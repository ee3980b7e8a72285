# SPDX-License-Identifier: BSD-3-Clause
"""winnow.batch on a Dask local cluster against winnow_batch with as many
Octave workers, on the same generated images, and each with one worker
(the rate the parallel runs are measured against). Interleaved, best of
REPS. Run: /usr/bin/python3 tools/batch/perf/dask_vs_octave.py BUILD
(environment: BATCH_IMAGES, BATCH_SIZE, BATCH_WORKERS, BATCH_REPS)."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy import ndimage

root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build"))
sys.path.insert(0, os.path.join(build, "python"))
os.environ["PYTHONPATH"] = os.path.join(build, "python") + os.pathsep + os.environ.get("PYTHONPATH", "")

import imageio  # noqa: E402
import winnow.batch as wb  # noqa: E402

def main():
    global n, side, cores, workers, reps, meshes, work, indir
    n = int(os.environ.get("BATCH_IMAGES", 200))
    side = int(os.environ.get("BATCH_SIZE", 512))
    cores = len(os.sched_getaffinity(0))
    workers = int(os.environ.get("BATCH_WORKERS", cores))
    reps = int(os.environ.get("BATCH_REPS", 2))
    meshes = [10, 100, 1000]

    work = tempfile.mkdtemp(prefix="winnow-batch-perf-")
    indir = os.path.join(work, "in")
    os.mkdir(indir)
    rng = np.random.default_rng(1)
    for i in range(n):
        # Smooth noise, as tools/batch/perf/batch_perf.m makes: a 9 x 9 mean of
        # uniform noise, stretched to 0..255.
        x = ndimage.uniform_filter(rng.random((side + 8, side + 8)), 9)[4:-4, 4:-4]
        imageio.imwrite(os.path.join(indir, f"i{i + 1:04d}.png"),
                        np.uint8(255 * (x - x.min()) / (x.max() - x.min())))


    def dask(w, started=False):
        """The batch's own time: with the local cluster's start (the default
        call), or on a cluster started beforehand."""
        out = tempfile.mkdtemp(dir=work)
        if started:
            from distributed import Client, LocalCluster
            with LocalCluster(n_workers=w, threads_per_worker=1, host="127.0.0.1", dashboard_address=None,
                              local_directory=work, env={"WINNOW_THREADS": "1", "OMP_NUM_THREADS": "1"},
                              silence_logs=40) as cluster, Client(cluster) as client:
                s = wb.run(indir, out, "areawinnow", meshes, "mmm", client=client, progress=False)
        else:
            s = wb.run(indir, out, "areawinnow", meshes, "mmm", workers=w, progress=False)
        assert len(s.done) == n, s
        shutil.rmtree(out)
        return s.seconds


    def dask_started(w):
        return dask(w, True)


    def octave(w):
        out = tempfile.mkdtemp(dir=work)
        code = (f"addpath('{build}/octave', '{root}/tools/batch'); "
                f"s = winnow_batch('{indir}', '{out}', {meshes}, 'mmm', 'l', 'workers', {w}); "
                "printf('@@ %.6f %d\\n', s.seconds, s.done);")
        r = subprocess.run(["octave-cli", "-q", "--norc", "--no-gui", "--no-window-system", "--eval", code],
                           capture_output=True, text=True)
        line = [l for l in r.stdout.splitlines() if l.startswith("@@ ")]
        assert line and int(line[0].split()[2]) == n, r.stdout + r.stderr
        shutil.rmtree(out)
        return float(line[0].split()[1])


    best = {}
    loads = []
    try:
        for rep in range(reps):
            for name, f, w in [("dask", dask, workers), ("octave", octave, workers), ("started", dask_started, workers),
                               ("dask", dask, 1), ("octave", octave, 1)]:
                loads.append(os.getloadavg()[0])
                t = f(w)
                best[(name, w)] = min(best.get((name, w), float("inf")), t)
                print(f"  {name:7s} {w:2d} workers: {t:7.2f} s", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"\nwinnow.batch (Dask) vs winnow_batch (Octave): {n} images {side}x{side}, meshes {meshes}, 'mmm', 'l'; "
          f"{cores} cores, load average {min(loads):.0f}-{max(loads):.0f}; best of {reps}, interleaved")
    for name in ("dask", "octave"):
        one, many = best[(name, 1)], best[(name, workers)]
        print(f"  {name:6s}: 1 worker {n / one:6.1f} images/s, {workers} workers {n / many:6.1f} images/s, "
              f"speed-up {one / many:5.1f}x = {one / many / workers:4.2f} x workers x one worker's rate")
    d, o, started = best[("dask", workers)], best[("octave", workers)], best[("started", workers)]
    print(f"  {workers} workers: Dask/Octave time {d / o:4.2f} with the cluster's start, {started / o:4.2f} on a started "
          f"cluster ({n / started:.1f} images/s, {best[('dask', 1)] / started / workers:4.2f} x workers x one worker's rate)")


# The workers are spawned processes, which import this file again.
if __name__ == "__main__":
    main()
