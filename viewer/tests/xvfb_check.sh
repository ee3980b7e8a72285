#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# What a person would check: the real viewer, started with no input on an
# X display (Xvfb), shows the image the test server serves at the default
# address and port. A screenshot of the display is searched for the served
# image pixel for pixel.
#
#   xvfb_check.sh PICTOVIEW PICTOVIEW-SERVER PICTOVIEW-SCREENCHECK WORKDIR
#
# Runs in a private network namespace, where the default port 54623 on
# 127.0.0.1 belongs to this check alone. Exits 77 (skipped) when no such
# namespace can be made.
set -euo pipefail
viewer=$1 server=$2 check=$3 work=$4

if [[ -z ${PICTOVIEW_IN_NETNS:-} ]]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run not found (install xvfb)"; exit 1; }
  # As root a network namespace alone; otherwise inside a user namespace.
  if unshare -n true 2>/dev/null; then
    netns=(unshare -n)
  elif unshare -rn true 2>/dev/null; then
    netns=(unshare -rn)
  else
    echo "cannot make a private network namespace (unshare -n): check skipped"
    exit 77
  fi
  export PICTOVIEW_IN_NETNS=1
  exec timeout -k 5 100 "${netns[@]}" -- bash "$0" "$@"
fi

ip link set lo up
rm -rf "$work"
mkdir -p "$work"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work}
unset QT_QPA_PLATFORM

# The served image: 160 x 100 pixels of colour bands and a checker pattern,
# as a plain-text PPM.
awk 'BEGIN {
  w = 160; h = 100; print "P3"; print w, h; print 255
  for (y = 0; y < h; y++) for (x = 0; x < w; x++) {
    if (y < 50) { r = int(x * 255 / (w - 1)); g = (x < 80) ? 40 : 200; b = 255 - r }
    else if ((int(x / 10) + int(y / 10)) % 2) { r = 250; g = 250; b = 20 }
    else { r = 10; g = 30; b = 120 }
    print r, g, b
  }
}' > "$work/served.ppm"

server_pid=
viewer_pid=
cleanup() {
  [[ -n $viewer_pid ]] && kill "$viewer_pid" 2>/dev/null || true
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

"$server" --rate 5 "$work/served.ppm" > "$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  grep -q "listening on" "$work/server.log" && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
grep "listening on" "$work/server.log" || { cat "$work/server.log"; exit 1; }

# Inside the X session: start the viewer with no input at all, then look
# for the served image on the screen.
cat > "$work/session.sh" <<SESSION
touch "$work/session.started"
"$viewer" > "$work/viewer.log" 2>&1 &
pid=\$!
rc=0
"$check" "$work/served.ppm" "$work/screenshot.png" 30 || rc=\$?
kill \$pid 2>/dev/null || true
wait \$pid 2>/dev/null || true
exit \$rc
SESSION
# xvfb-run -a can lose a race for a display number with another X server
# starting at the same moment: try again when the session never started.
rc=0
for attempt in 1 2 3; do
  rc=0
  xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$work/session.sh" || rc=$?
  [[ -e $work/session.started ]] && break
  echo "Xvfb did not start (attempt $attempt)"
  sleep 1
done
cat "$work/server.log"
echo "screenshot: $work/screenshot.png"
exit $rc
