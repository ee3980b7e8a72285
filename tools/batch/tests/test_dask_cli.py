# SPDX-License-Identifier: BSD-3-Clause
"""A Dask cluster started from its command-line programs (dask-scheduler and
two dask-worker processes on loopback, free ports, a temp folder) runs the
batch of `python3 -m winnow.batch` by the scheduler's address."""

import json
import os
import shutil
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

from batch_images import write_mixed_folder
from conftest import need_distributed
from test_dask_local import MESHES, check_results


def start(cmd, cwd, log):
    return subprocess.Popen(cmd, cwd=cwd, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            start_new_session=True)


def stop(p):
    """Stops a process the test started, by its id (and the group it leads)."""
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(15)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(p.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    p.wait()


@pytest.fixture
def cluster(tmp_path):
    need_distributed()
    for tool in ("dask-scheduler", "dask-worker"):
        if shutil.which(tool) is None:
            pytest.skip(f"{tool} is not installed (python3-distributed, tools/packages/dask.txt)")
    log = open(tmp_path / "cluster.log", "w")
    info = tmp_path / "scheduler.json"
    procs = [start(["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard", "--no-show",
                    "--scheduler-file", str(info), "--idle-timeout", "300"], str(tmp_path), log)]
    try:
        deadline = time.monotonic() + 60
        while not info.exists() and time.monotonic() < deadline and procs[0].poll() is None:
            time.sleep(0.05)
        if not info.exists():
            pytest.skip(f"dask-scheduler did not start: {open(tmp_path / 'cluster.log').read()[-2000:]}")
        address = json.load(open(info))["address"]
        for k in range(2):
            local = tmp_path / f"worker{k}"
            local.mkdir()
            procs.append(start(["dask-worker", address, "--host", "127.0.0.1", "--nthreads", "1", "--no-dashboard",
                                "--local-directory", str(local), "--name", f"w{k}", "--death-timeout", "60"],
                               str(tmp_path), log))
        from distributed import Client
        with Client(address, timeout=30) as c:
            c.wait_for_workers(2, timeout=60)
        yield address
    finally:
        for p in reversed(procs):
            stop(p)
        log.close()


def test_batch_by_scheduler_address_from_the_command_line(cluster, tmp_path):
    indir = tmp_path / "in"
    names = write_mixed_folder(str(indir), np.random.default_rng(31), count=100, shape=(64, 48))
    out = tmp_path / "out"
    cmd = [sys.executable, "-m", "winnow.batch", str(indir), str(out), "--meshes", ",".join(map(str, MESHES)),
           "--filters", "mmm", "--scheduler", cluster, "--quiet"]
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=240)
    assert r.returncode == 0, r.stderr
    assert f"{len(names)} done, 0 skipped, 0 failed" in r.stdout
    check_results(str(indir), names, str(out))
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=240)
    assert r.returncode == 0 and f"0 done, {len(names)} skipped, 0 failed" in r.stdout, r.stdout + r.stderr
    # A failing image: exit status 1 and its reason; bad arguments: 2.
    (indir / "empty.png").write_bytes(b"")
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=240)
    assert r.returncode == 1 and "failed empty_png:" in r.stdout, r.stdout + r.stderr
    r = subprocess.run(cmd[:-5] + ["--filters", "mmx", "--quiet"], capture_output=True, text=True, timeout=240)
    assert r.returncode == 2 and "Filter" in r.stderr, r.stderr
