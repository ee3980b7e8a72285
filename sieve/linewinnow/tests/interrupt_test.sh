#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Ctrl-C in Octave ends a long linewinnow call: the call (a thousand stages
# over a 1000 x 1000 image, a minute or more of work) is started in a child
# Octave, SIGINT follows a second after it began, and the child must be
# gone within 15 seconds without having finished the call.
# Usage: interrupt_test.sh OCTAVE_MODULE_DIR
set -u
dir=$1
tmp=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -9 "$pid" 2>/dev/null; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
OPENBLAS_NUM_THREADS=1 octave-cli -q --norc --no-window-system --path "$dir" --eval '
  x = floor (10 * rand (1000, 1000));
  o = repmat ([1 0 0 1], 100000, 1);
  disp ("started"); fflush (stdout);
  tic; y = linewinnow (x, o, "l", [1 1]);
  printf ("finished after %.1f s\n", toc);' > "$tmp/log" 2>&1 &
pid=$!
for _ in $(seq 600); do
  grep -q started "$tmp/log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q started "$tmp/log"; then
  echo "Octave did not start the call:"; cat "$tmp/log"; exit 1
fi
sleep 1
kill -INT "$pid"
for _ in $(seq 150); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "the call still ran 15 s after SIGINT"; exit 1
fi
wait "$pid"
if grep -q finished "$tmp/log"; then
  echo "the call ran to its end instead of stopping:"; cat "$tmp/log"; exit 1
fi
echo "the call ended after SIGINT"
