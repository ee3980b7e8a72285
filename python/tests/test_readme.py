# SPDX-License-Identifier: BSD-3-Clause
"""The walk-through of python/README.md runs as written, block after block
in one namespace, in a temporary folder."""

import os
import pathlib
import re

import pytest

README = pathlib.Path(__file__).resolve().parents[1] / "README.md"


def test_walk_through_runs(tmp_path, monkeypatch):
    pytest.importorskip("skimage")
    pytest.importorskip("matplotlib")
    blocks = re.findall(r"```python\n(.*?)```", README.read_text(), flags=re.S)
    assert len(blocks) >= 4
    monkeypatch.chdir(tmp_path)
    namespace = {}
    for block in blocks:
        exec(compile(block, str(README), "exec"), namespace)
    assert (tmp_path / "granulometry.png").stat().st_size > 0
    assert namespace["wide"].shape == (512, 1024, 3)
