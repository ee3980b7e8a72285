#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Every source file of the project (C++, Octave, Python, shell, CMake, the
# Makefile, and any script with a #! line) names its licence in an SPDX
# line near its top: "SPDX-License-Identifier: BSD-3-Clause" in one of its
# first three lines (after a #! line where there is one).
# Usage: check_spdx.sh [PROJECT_ROOT]
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root" || exit 1
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files)
else
  mapfile -t files < <(find . -path ./build -prune -o -path './build-*' -prune -o -path ./.git -prune -o -type f -print | sed 's|^\./||')
fi
checked=0 missing=0
for f in "${files[@]}"; do
  [[ -f $f ]] || continue
  case "$f" in
    *.cpp | *.h | *.hpp | *.cc | *.m | *.py | *.sh | *.cmake | CMakeLists.txt | */CMakeLists.txt | Makefile | */Makefile) ;;
    *) [[ $(head -c 2 "$f") == '#!' ]] || continue ;;
  esac
  checked=$((checked + 1))
  if ! head -n 3 "$f" | grep -q 'SPDX-License-Identifier: BSD-3-Clause'; then
    echo "no SPDX line: $f"
    missing=$((missing + 1))
  fi
done
echo "$checked source files, $missing without an SPDX-License-Identifier: BSD-3-Clause line"
[[ $checked -gt 0 && $missing == 0 ]]
