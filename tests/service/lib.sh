# shellcheck shell=bash
# Sourced by the service tests and their container's set-up: the checks that decide whether a
# container can start here, and the ways into it. $state is the folder of the running container.

# Ends the script as skipped (CTest's 77), saying why, when no container can start on this machine.
skip_unless_a_container_can_start() {
  if ((EUID != 0)); then
    echo "skipped: systemd-nspawn needs root"
    exit 77
  fi
  local tool
  for tool in systemd-nspawn debootstrap nsenter; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: no $tool here (scripts/packages.sh installs systemd-container and debootstrap)"
      exit 77
    fi
  done
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Runs a command inside the container, as its root, with a plain environment.
inside() {
  nsenter -t "$(<"$state/leader")" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"
}

# Waits up to $1 seconds for the command after it to succeed, trying every 50 ms.
wait_until() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# Milliseconds on a monotonic clock.
now_ms() {
  local uptime
  read -r uptime _ </proc/uptime
  echo $((${uptime/./} * 10))
}
