#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# winnow_batch in a child Octave process whose worker is killed, or which is
# interrupted or terminated, while it sieves: the batch goes on past a dead
# worker and counts its image as failed; an interrupt stops the workers,
# removes their partial files and prints the summary; SIGTERM leaves no
# workspace dump, its workers stop by themselves, and the next batch into
# the folder removes what they left. Every result under a final name is
# complete and equal to a direct call.
# Usage: batch_signals.sh OCTAVE_MODULE_DIR [long]
#   short (make test): 16 images of 1024 x 1024; long: 48 of 1536 x 1536.
set -euo pipefail
mods=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
n=16 side=1024
if [[ ${2:-} == long ]]; then n=48 side=1536; fi
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  [[ -n ${KEEP:-} ]] || rm -rf "$work"
}
trap cleanup EXIT
octave=(octave-cli -q --norc --no-gui --no-window-system)
in=$work/in
mkdir -p "$in"
"${octave[@]}" --eval "
  rand ('state', 7);
  for i = 1:$n
    img = conv2 (rand ($side + 8), ones (9) / 81, 'valid');
    imwrite (uint8 (255 * (img - min (img(:))) / (max (img(:)) - min (img(:)))), sprintf ('$in/f%02d.png', i));
  end"

failures=0
fail() { echo "FAIL $case: $*"; failures=$((failures + 1)); }

# Starts a batch of 4 workers in its own folder, in a new session (so that
# a signal can go to its whole process group, as Ctrl-C does); sets $pid.
start() {
  case=$1
  mkdir -p "$work/$case"
  cd "$work/$case"
  setsid "${octave[@]}" --eval "
    addpath ('$mods', '$here');
    s = winnow_batch ('$in', 'out', [10 100 1000], 'mmm', 'b', 'workers', 4);
    save ('-text', 'summary.txt', 's');" > log 2>&1 &
  pid=$!
  pids+=("$pid")
  # Until the first image's three results are there.
  for _ in $(seq 1 600); do
    (($(find out -name '*.png' 2>/dev/null | wc -l) >= 3)) && break
    sleep 0.05
  done
  mapfile -t workers < <(ps -o pid= --ppid "$pid" | tr -d ' ')
  ((${#workers[@]} == 4)) || fail "expected 4 workers, found ${#workers[@]}"
}

# Waits for the batch; sets $rc to its exit status.
finish() {
  rc=0
  wait "$pid" || rc=$?
}

# The checks every case shares: no partial file, no workspace dump, no
# worker left running, every final result equal to a direct call. Sets
# $complete to the number of images with all their results.
wait_workers() {
  local left
  for _ in $(seq 1 200); do
    left=0
    for w in "${workers[@]}"; do kill -0 "$w" 2>/dev/null && left=$((left + 1)); done
    ((left == 0)) && return
    sleep 0.05
  done
  fail "$left workers still running"
}

check_results() {
  local left
  wait_workers
  left=$(find out -name '*.part' | wc -l)
  ((left == 0)) || fail "$left partial files left"
  [[ ! -e octave-workspace ]] || fail "a workspace dump"
  complete=$("${octave[@]}" --eval "
    addpath ('$mods');
    complete = 0;
    for i = 1:$n
      img = imread (sprintf ('$in/f%02d.png', i));
      r = cell (1, 3);
      [r{:}] = areawinnow (img, [10 100 1000], 'mmm', 1:3, 'b');
      have = 0;
      for k = 1:3
        f = sprintf ('out/f%02d_png_m%d.png', i, 10^k);
        if (exist (f, 'file'))
          assert (isequal (int32 (imread (f)) - 32768, int32 (r{k})), 'differs: %s', f);
          have++;
        end
      end
      complete += have == 3;
    end
    printf ('%d\n', complete);" 2> check.err | tail -n 1) || true
  [[ $complete =~ ^[0-9]+$ ]] || { fail "results differ: $(grep -v 'preparing to exit' check.err | head -n 5)"; complete=0; }
}

# A worker killed mid-run: its image fails, the others are all done.
start dead
kill -9 "${workers[1]}"
finish
((rc == 0)) || fail "exit status $rc: $(tail -n 5 log)"
check_results
grep -q "winnow_batch: [0-9]* of $n images done, [01] failed" log || fail "no summary: $(tail -n 3 log)"
failed=$(sed -n "s/^winnow_batch: .* images done, \([0-9]*\) failed.*/\1/p" log)
((complete + failed == n)) || fail "$complete complete + $failed failed != $n"
if ((failed == 1)); then
  grep -q "failed: f[0-9]*.png: the worker process sieving it ended (signal 9)" log || fail "no reason given"
fi
echo "ok dead worker: $complete done, $failed failed of $n"

# Ctrl-C: SIGINT to the whole process group, then to the batch process alone.
for target in group alone; do
  start "interrupt-$target"
  if [[ $target == group ]]; then kill -INT -- "-$pid"; else kill -INT "$pid"; fi
  finish
  check_results
  grep -q "winnow_batch: stopped: [0-9]* of $n images done, 0 failed, [0-9]* not done" log ||
    fail "no summary after the interrupt: $(tail -n 3 log)"
  echo "ok SIGINT to the $target: $complete done before it (exit status $rc)"
done

# SIGTERM to the batch process alone: its workers finish their image and
# stop; to the whole group: what the workers left is removed by the next
# batch into the folder.
for target in alone group; do
  start "terminate-$target"
  if [[ $target == group ]]; then kill -TERM -- "-$pid"; else kill -TERM "$pid"; fi
  finish
  if [[ $target == group ]]; then
    wait_workers
    "${octave[@]}" --eval "addpath ('$mods', '$here');
      winnow_batch ('$in', 'out', [10 100 1000], 'mmm', 'b', 'workers', 1, 'part', [1 $n]);" > log2 2>&1
  fi
  check_results
  echo "ok SIGTERM to the $target: $complete done before it (exit status $rc)"
done

if ((failures > 0)); then
  echo "batch_signals: $failures failures"
  exit 1
fi
echo "batch_signals: every case passed ($n images of $side x $side)"
