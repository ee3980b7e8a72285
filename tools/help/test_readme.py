# SPDX-License-Identifier: BSD-3-Clause
"""Runs every README code block marked to be pasted, as a user would paste it.

A block is marked by the line ``<!-- tested: ... -->`` right before its
fence. Each marked block runs in a fresh shell (an empty environment but
PATH, with HOME and TMPDIR in a temporary folder) whose working folder
stands in for the project root: a temporary folder holding a link to each
entry of the checkout, and ``build`` linked to the build folder given. sh
blocks run in bash (stopping at the first failing command), octave and
matlab blocks in octave-cli. Nothing may be written into the checkout:
its ``git status`` must be the same afterwards.

Usage: test_readme.py SOURCE_ROOT BUILD_DIR
"""

import os
import re
import subprocess
import sys
import tempfile
import time

MARK = re.compile(r"^<!-- tested: .* -->$")
FENCE = re.compile(r"^```(\w*)\s*$")


def marked_blocks(readme):
    """(line number, language, code) of each marked block of README."""
    with open(readme, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks = []
    for k, line in enumerate(lines):
        if not MARK.match(line):
            continue
        fence = FENCE.match(lines[k + 1]) if k + 1 < len(lines) else None
        if not fence or not fence.group(1):
            raise SystemExit(f"README.md:{k + 1}: a tested mark not followed by a fenced block with its language")
        end = next(j for j in range(k + 2, len(lines)) if lines[j].startswith("```"))
        blocks.append((k + 2, fence.group(1), "\n".join(lines[k + 2:end]) + "\n"))
    return blocks


def project_root_stand_in(folder, source, build):
    """A folder that looks like the project root: links to the checkout's
    entries, and build linked to the build folder."""
    root = os.path.join(folder, "root")
    os.mkdir(root)
    for entry in os.listdir(source):
        if entry in (".git", "build") or entry.startswith("build-"):
            continue
        os.symlink(os.path.join(source, entry), os.path.join(root, entry))
    os.symlink(build, os.path.join(root, "build"))
    return root


def command(language, code):
    if language == "sh":
        return ["bash", "-e", "-o", "pipefail", "-c", code]
    if language in ("octave", "matlab"):
        return ["octave-cli", "-q", "--no-gui", "--no-window-system", "--eval", code]
    raise SystemExit(f"no way to run a {language} block")


def git_status(source):
    if not os.path.isdir(os.path.join(source, ".git")) and not os.path.isfile(os.path.join(source, ".git")):
        return None
    return subprocess.run(["git", "-C", source, "status", "--porcelain", "--untracked-files=all"],
                          capture_output=True, text=True, check=True).stdout


def main():
    source, build = (os.path.realpath(p) for p in sys.argv[1:3])
    blocks = marked_blocks(os.path.join(source, "README.md"))
    status_before = git_status(source)
    passed = failed = 0
    for line, language, code in blocks:
        with tempfile.TemporaryDirectory(prefix="readme-block-") as folder:
            root = project_root_stand_in(folder, source, build)
            for name in ("home", "tmp"):
                os.mkdir(os.path.join(folder, name))
            env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": os.path.join(folder, "home"),
                   "TMPDIR": os.path.join(folder, "tmp"), "LANG": "C.UTF-8"}
            start = time.monotonic()
            run = subprocess.run(command(language, code), cwd=root, env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=900)
            took = time.monotonic() - start
        if run.returncode == 0:
            passed += 1
            print(f"README.md:{line} ({language}): ok ({took:.0f} s)")
        else:
            failed += 1
            print(f"README.md:{line} ({language}): FAILED with exit code {run.returncode}:\n{code}---- output:\n{run.stdout}")
    if status_before is not None and git_status(source) != status_before:
        failed += 1
        print("the blocks wrote into the checkout (git status changed):\n" + git_status(source))
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not blocks else 0


if __name__ == "__main__":
    sys.exit(main())
