#!/usr/bin/env bash
# Serves the simulated module on a TCP port through ser2net, the way a real module is served from
# the machine it is plugged into, so that a panel (here or on another machine) opens it as
# tcp://HOST:PORT. Builds the simulator if needed. The terminal takes the simulator's commands;
# Ctrl+C ends both.
#
#   scripts/serve-module-sim.sh [ADDRESS [PORT]] [-- SIMULATOR OPTIONS...]
#
# ADDRESS is where ser2net listens (default 127.0.0.1, this machine only; ser2net has no
# authentication, so give another address only on a trusted network), PORT defaults to 3001.
set -euo pipefail
cd "$(dirname "$0")/.."

address=127.0.0.1
port=3001
if [[ $# -gt 0 && $1 != -- ]]; then address=$1; shift; fi
if [[ $# -gt 0 && $1 != -- ]]; then port=$1; shift; fi
if [[ $# -gt 0 && $1 == -- ]]; then shift; fi

if ! command -v ser2net >/dev/null && [[ ! -x /usr/sbin/ser2net ]]; then
  echo "serve-module-sim.sh: ser2net is not installed (apt-get install ser2net)" >&2
  exit 1
fi
ser2net=$(command -v ser2net || echo /usr/sbin/ser2net)

simulator=build/default/sim/kelvra-module-sim
if [[ ! -x $simulator ]]; then
  cmake --preset default
  cmake --build --preset default --target kelvra-module-sim
fi

scratch=$(mktemp -d)
simulator_pid=""
ser2net_pid=""
stop_all() {
  local pid
  for pid in "$ser2net_pid" "$simulator_pid"; do
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$scratch"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# The simulator's first line is its pseudo-terminal; its later lines go to this terminal.
mkfifo "$scratch/ports"
"$simulator" "$@" <&0 >"$scratch/ports" &
simulator_pid=$!
exec 3<"$scratch/ports"
if ! read -r -t 5 pty <&3; then
  echo "serve-module-sim.sh: the simulated module did not start" >&2
  exit 1
fi
cat <&3 &

# Raw TCP; the line as the module's own (9600 8N1); "local": a pseudo-terminal has no modem lines.
cat >"$scratch/ser2net.yaml" <<YAML
connection: &kelvra-module-sim
  accepter: tcp(nodelay),$address,$port
  enable: on
  connector: serialdev,$pty,9600n81,local
YAML
"$ser2net" -n -c "$scratch/ser2net.yaml" &
ser2net_pid=$!

host=$address
[[ $host == *:* ]] && host="[$host]"
cat <<TEXT

The simulated module ($pty) is served by ser2net on $address port $port. In the panel, type
this port name after "PORTA:" and click "Abrir porta COM":

    tcp://$host:$port

Commands for the simulated module can be typed here, one a line, e.g. "in 3 1", "out?",
"hangup", "help". Ctrl+C ends the simulator and ser2net.

TEXT
wait "$ser2net_pid"
