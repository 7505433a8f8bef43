#!/usr/bin/env bash
# Builds the programs and runs the panel against the simulated module: installs what is missing
# (Debian 12, as root), builds every program (the panel, kelvra-ctl, kelvrad and the simulator) in
# the preset `default`, without the tests, starts the simulator behind a
# fixed link with its demo input running, and opens the panel from samples/ so that it finds its
# indicator pictures. The simulator reads its commands from this terminal and ends when the panel
# is closed.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set) for the panel's window." >&2
  if command -v xvfb-run >/dev/null; then
    echo "run.sh: to run it on a virtual display instead: xvfb-run -a $0" >&2
  else
    echo "run.sh: run it in a desktop session or over ssh -X (or install xvfb for xvfb-run)." >&2
  fi
  exit 1
fi

. scripts/packages.sh
if ((EUID == 0)); then
  install_missing_packages
fi

cmake --preset default
cmake --build --preset default --target kelvra-panel kelvra-ctl kelvrad kelvra-module-sim

link="${XDG_RUNTIME_DIR:-/tmp}/kelvra-module"
simulator=build/default/sim/kelvra-module-sim
panel="$PWD/build/default/window/kelvra-panel"

simulator_pid=""
panel_pid=""
stop_all() {
  local pid
  for pid in "$panel_pid" "$simulator_pid"; do
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# A background job of a script reads /dev/null unless told otherwise; the simulator is to read the
# operator's commands from this terminal.
"$simulator" --link "$link" --demo <&0 &
simulator_pid=$!

for _ in {1..50}; do
  [[ -L $link ]] && break
  if ! kill -0 "$simulator_pid" 2>/dev/null; then
    echo "run.sh: the simulated module did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if [[ ! -L $link ]]; then
  echo "run.sh: the simulated module made no link at $link" >&2
  exit 1
fi

cat <<EOF

The simulated module is running. In the panel, type this port name after "PORTA:" and click
"Abrir porta COM":

    $link

Input 1 to 20 light up in turn (demo). Commands for the simulated module can be typed here, one a
line, e.g. "in 3 1", "demo off", "out?", "crc every 5", "hangup", "replug", "help".
Closing the panel ends the simulated module. From another terminal, kelvra-ctl reaches it too:

    build/default/ctl/kelvra-ctl -p $link status

EOF

(cd samples && exec "$panel") &
panel_pid=$!
status=0
wait "$panel_pid" || status=$?
panel_pid=""
exit "$status"
