#!/bin/bash
# Completes command lines with kelvra-ctl's bash completion and compares the offers.
# Usage: completion_test.sh BASH_COMPLETION_SCRIPT KELVRA_CTL_COMPLETION
source "$1"
source "$2"

failures=0
expect() {
  local line=$1 expected=$2
  COMP_LINE=$line
  COMP_POINT=${#COMP_LINE}
  read -ra COMP_WORDS <<<"$COMP_LINE"
  [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _kelvra_ctl kelvra-ctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  if [[ "${COMPREPLY[*]}" != "$expected" ]]; then
    echo "'$line': offered '${COMPREPLY[*]}', expected '$expected'"
    failures=$((failures + 1))
  fi
}

expect "kelvra-ctl " "status on off all pulse set watch ports udev-rule help"
expect "kelvra-ctl pu" "pulse"
expect "kelvra-ctl -p /dev/x --json st" "status"
expect "kelvra-ctl all " "on off"
expect "kelvra-ctl on 1" "1 10 11 12 13 14 15 16 17 18 19"
expect "kelvra-ctl pulse 3 --m" "--ms"
expect "kelvra-ctl watch --i" "--interval"
expect "kelvra-ctl udev-rule --n" "--name"
expect "kelvra-ctl status --m" ""
expect "kelvra-ctl help " "status on off all pulse set watch ports udev-rule"
expect "kelvra-ctl --timeout 300 " "status on off all pulse set watch ports udev-rule help"
expect "kelvra-ctl set " "none"
exit $((failures > 0))
