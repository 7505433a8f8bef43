#!/usr/bin/env bash
# The container the service tests run in: `container.sh up STATE BUILD` boots Debian 12 with
# systemd in it (the tree that service_tree.sh keeps, with a throw-away overlay over it), installs
# the build's files into it as the package would (cmake --install with the prefix /usr), and lets
# kelvrad's unit reach pseudo-terminals; `container.sh down STATE` ends it by its pid.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
action=$1
state=$2
. "$here/lib.sh"

stop_container() {
  [[ -f $state/nspawn ]] || return 0
  local pid
  pid=$(<"$state/nspawn")
  rm -f "$state/nspawn" "$state/leader"
  kill -0 "$pid" 2>/dev/null || return 0
  # systemd-nspawn shuts the booted system down in order on SIGTERM.
  kill -TERM "$pid"
  wait_until 30 bash -c "! kill -0 $pid 2>/dev/null" || kill -KILL "$pid"
}

case $action in
up)
  build=$3
  skip_unless_a_container_can_start
  stop_container
  tree=$("$here/service_tree.sh")
  rm -rf "$state"
  mkdir -p "$state"
  DESTDIR=$state/stage cmake --install "$build" --prefix /usr >"$state/install.log"

  setsid systemd-nspawn --quiet --register=no --keep-unit --boot --volatile=overlay -D "$tree" \
    --machine "kelvra-service-$$" --console=passive </dev/null >"$state/console.log" 2>&1 &
  echo $! >"$state/nspawn"
  nspawn=$!
  # The container's first process, once it is systemd (nspawn's own children come first).
  leader_known() {
    local pid
    for pid in $(pgrep -P "$nspawn"); do
      [[ $(cat "/proc/$pid/comm" 2>/dev/null) == systemd ]] || continue
      echo "$pid" >"$state/leader"
      return 0
    done
    return 1
  }
  wait_until 30 leader_known || fail "the container did not start: $(cat "$state/console.log")"
  # Its system bus comes a moment after its systemd; until then the state cannot be asked.
  booted() {
    running=$(inside systemctl is-system-running --wait 2>/dev/null) || true
    [[ $running == running || $running == degraded ]]
  }
  wait_until 60 booted ||
    fail "the container's systemd did not come up (${running:-no answer}): $(cat "$state/console.log")"

  cp -a "$state/stage/." "/proc/$(<"$state/leader")/root/"
  # The simulated modules are pseudo-terminals, which the unit's device list does not name.
  inside mkdir -p /etc/systemd/system/kelvrad@.service.d
  printf '[Service]\nDeviceAllow=char-pts rw\n' \
    >"/proc/$(<"$state/leader")/root/etc/systemd/system/kelvrad@.service.d/pseudo-terminals.conf"
  inside systemctl daemon-reload
  echo "container up: leader $(<"$state/leader"), systemd $running, tree $tree"
  ;;
down)
  stop_container
  rm -rf "$state/stage"
  ;;
*)
  fail "usage: container.sh up STATE BUILD | down STATE"
  ;;
esac
