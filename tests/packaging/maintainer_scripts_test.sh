#!/bin/bash
# Runs the package's postinst and postrm as dpkg would, on a machine where udev runs and on ones
# where it does not (a container, a chroot, a stopped daemon), and checks that they say nothing and
# call udevadm only where a udev daemon listens. Each case gets its own /run in a private mount
# namespace, so the machine's own udev is neither seen nor told anything.
# Usage: maintainer_scripts_test.sh FOLDER_HOLDING_POSTINST_AND_POSTRM
set -uo pipefail
scripts=$(realpath "$1")

if [[ ${KELVRA_IN_NAMESPACE:-} != 1 ]]; then
  if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "skipped: no private mount namespace here (needs root)"
    exit 77
  fi
  KELVRA_IN_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Stand-ins: udevadm fails loudly, as it does when no daemon answers; systemctl succeeds as a
# running systemd does, with the chatter on stdout that the scripts drop. Each call is recorded.
mkdir "$scratch/bin"
stand_in() {
  local tool=$1 status=$2
  cat >"$scratch/bin/$tool" <<STUB
#!/bin/sh
echo "$tool \$*" >>"$scratch/calls"
echo "$tool: noise on stdout"
[ $status = 0 ] || echo "Failed to send reload request: No such file or directory" >&2
exit $status
STUB
  chmod +x "$scratch/bin/$tool"
}
stand_in udevadm 1
stand_in systemctl 0

# A listening socket where udevd keeps its control socket; it stays once perl has gone.
make_control_socket() {
  mkdir -p /run/udev
  perl -MIO::Socket::UNIX -e \
    'IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => "/run/udev/control", Listen => 1) or die "$!"'
}

failures=0
check() {
  local name=$1 script=$2 action=$3 setup=$4 expected_calls=$5
  umount /run 2>/dev/null
  mount -t tmpfs kelvra-test-run /run || {
    echo "$name: cannot mount a scratch /run"
    failures=$((failures + 1))
    return
  }
  $setup
  rm -f "$scratch/calls"
  local output status=0
  output=$(PATH="$scratch/bin:$PATH" sh "$scripts/$script" "$action" 2>&1) || status=$?
  local calls
  calls=$(cat "$scratch/calls" 2>/dev/null | cut -d' ' -f1-2 | tr '\n' ' ')
  if ((status != 0)) || [[ -n $output ]] || [[ ${calls% } != "$expected_calls" ]]; then
    echo "$name: status $status, output '$output', calls '${calls% }', expected calls '$expected_calls'"
    failures=$((failures + 1))
  fi
}

no_udev() { :; }
udev_stopped() { mkdir -p /run/udev/data; }
udev_running() { make_control_socket; }
systemd_and_udev_running() {
  make_control_socket
  mkdir -p /run/systemd/system
}

check postinst_without_udev postinst configure no_udev ""
check postrm_without_udev postrm remove no_udev ""
check postinst_after_udev_stopped postinst configure udev_stopped ""
check postrm_after_udev_stopped postrm remove udev_stopped ""
check postinst_with_udev postinst configure udev_running "udevadm control udevadm trigger"
check postrm_with_udev postrm remove udev_running "udevadm control udevadm trigger"
check postrm_purge_with_udev postrm purge udev_running ""
check postinst_with_systemd postinst configure systemd_and_udev_running \
  "udevadm control udevadm trigger systemctl --system"
umount /run 2>/dev/null
exit $((failures > 0))
