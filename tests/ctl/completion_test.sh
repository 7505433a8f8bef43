#!/bin/bash
# Completes command lines with kelvra-ctl's bash completion and compares the offers. The ports
# are those the real kelvra-ctl lists from a made-up system tree.
# Usage: completion_test.sh BASH_COMPLETION_SCRIPT KELVRA_CTL_COMPLETION KELVRA_CTL_PROGRAM
[[ -x ${3-} ]] || {
  echo "usage: $0 BASH_COMPLETION_SCRIPT KELVRA_CTL_COMPLETION KELVRA_CTL_PROGRAM" >&2
  exit 2
}
source "$1"
source "$2"
PATH=$(dirname "$(realpath "$3")"):$PATH

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# An FTDI adapter marked as the module's (ttyUSB0, /dev/COM6) and an unmarked one (ttyUSB1), laid
# out as the kernel and udev lay them out.
root=$scratch/root
usb_adapter() {
  local tty=$1 minor=$2 product=$3 device=$root/sys/devices/usb1/1-$2
  mkdir -p "$device/1-$2:1.0/$tty/tty/$tty" "$root/sys/class/tty" "$root/dev"
  echo 0403 >"$device/idVendor"
  echo 6001 >"$device/idProduct"
  echo "$product" >"$device/product"
  echo "188:$minor" >"$device/1-$2:1.0/$tty/tty/$tty/dev"
  ln -s ../.. "$device/1-$2:1.0/$tty/tty/$tty/device"
  ln -s "../../devices/usb1/1-$2/1-$2:1.0/$tty/tty/$tty" "$root/sys/class/tty/$tty"
  touch "$root/dev/$tty"
}
usb_adapter ttyUSB0 0 "FT232R USB UART"
usb_adapter ttyUSB1 1 "USB Serial"
mkdir -p "$root/dev/serial/by-id" "$root/run/udev/data"
ln -s ../../ttyUSB0 "$root/dev/serial/by-id/usb-FTDI_FT232R_USB_UART-if00-port0"
ln -s ttyUSB0 "$root/dev/COM6"
printf 'S:COM6\nE:KELVRA_PORT=COM6\nG:uaccess\n' >"$root/run/udev/data/c188:0"
export KELVRA_CTL_SYSTEM_ROOT=$root
# Files for the completion of paths, and an empty folder to complete in.
mkdir "$scratch/links" "$scratch/empty"
touch "$scratch/links/module" "$scratch/links/other"
cd "$scratch/empty" || exit 1

failures=0
complete_line() {
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  read -ra COMP_WORDS <<<"$COMP_LINE"
  [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _kelvra_ctl kelvra-ctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}
expect() {
  local line=$1 expected=$2
  complete_line "$line"
  if [[ "${COMPREPLY[*]}" != "$expected" ]]; then
    echo "'$line': offered '${COMPREPLY[*]}', expected '$expected'"
    failures=$((failures + 1))
  fi
}
# Where the offers may also hold the machine's own files (under /dev), those expected among them.
expect_among() {
  local line=$1 expected
  complete_line "$line"
  shift
  for expected in "$@"; do
    if ! printf '%s\n' "${COMPREPLY[@]}" | grep -qxF -- "$expected"; then
      echo "'$line': offered '${COMPREPLY[*]}', without '$expected'"
      failures=$((failures + 1))
    fi
  done
}

expect "kelvra-ctl " "status get on off all pulse set watch wait history ports udev-rule help"
expect "kelvra-ctl pu" "pulse"
expect "kelvra-ctl -p /dev/x --json st" "status"
expect "kelvra-ctl all " "on off"
expect "kelvra-ctl on 1" "1 10 11 12 13 14 15 16 17 18 19"
expect "kelvra-ctl pulse 3 --m" "--ms"
expect "kelvra-ctl watch --i" "--interval --idle-timeout"
expect "kelvra-ctl watch --e" "--events"
expect "kelvra-ctl get out2" "out2 out20"
expect "kelvra-ctl status --json=p" "pretty"
expect "kelvra-ctl wait in3 --edge " "rising falling both"
expect "kelvra-ctl wait in3 --level h" "high"
expect "kelvra-ctl wait in3 --for 5s --c" "--count"
expect "kelvra-ctl udev-rule --n" "--name"
expect "kelvra-ctl history --s" "--since"
expect "kelvra-ctl history --since -1h --point l" "link"
expect "kelvra-ctl history --point in3 --c" "--csv"
expect "kelvra-ctl status --m" ""
expect "kelvra-ctl help " "status get on off all pulse set watch wait history ports udev-rule"
expect "kelvra-ctl --timeout 300 " "status get on off all pulse set watch wait history ports udev-rule help"
expect "kelvra-ctl set " "none -"

# -p offers the listed ports, the marked one by its marking's name, and completes any path.
expect "kelvra-ctl -p " \
  "/dev/COM6 /dev/ttyUSB0 /dev/serial/by-id/usb-FTDI_FT232R_USB_UART-if00-port0 /dev/ttyUSB1"
expect_among "kelvra-ctl status -p /dev/C" /dev/COM6
expect_among "kelvra-ctl on 3 --port /dev/ttyUSB" /dev/ttyUSB0 /dev/ttyUSB1
expect_among "kelvra-ctl -p /dev/serial/by-id/usb-F" /dev/serial/by-id/usb-FTDI_FT232R_USB_UART-if00-port0
expect "kelvra-ctl -p $scratch/links/mo" "$scratch/links/module"
expect "kelvra-ctl udev-rule -p $scratch/li" "$scratch/links"
exit $((failures > 0))
