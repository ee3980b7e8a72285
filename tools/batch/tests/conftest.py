# SPDX-License-Identifier: BSD-3-Clause
"""The Dask batch tests' shared parts: generated image folders, and the exit
status 77 (CTest's "skipped") for a session whose every test was skipped,
so that a machine where Dask cannot start shows a skip, not a pass."""

import os
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.dirname(__file__))


def pytest_sessionfinish(session, exitstatus):
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if reporter is None or exitstatus != 0:
        return
    if reporter.stats.get("skipped") and not reporter.stats.get("passed"):
        session.exitstatus = 77


def need_distributed():
    """Imports distributed, or skips the test saying why."""
    try:
        import distributed  # noqa: F401
        import imageio  # noqa: F401
        import tifffile  # noqa: F401
    except ImportError as e:
        pytest.skip(f"cannot run a Dask batch here: {e} (install tools/packages/dask.txt)")


@pytest.fixture
def rng():
    return np.random.default_rng(20270101)
