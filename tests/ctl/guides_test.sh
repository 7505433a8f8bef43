#!/bin/bash
# Checks that the README and the guides hold true for the tree they describe, so that they cannot
# drift from it: every build-tree path they name is there in a build, every program they name in a
# build tree is one that the run command builds, every manual page they read with `man -l` is in
# the source tree, and every kelvra-ctl command line of their examples is one that kelvra-ctl
# takes (it may fail to reach a port, which there is none of, but never as a usage error).
# Usage: guides_test.sh SOURCE_DIR BUILD_DIR KELVRA_CTL_PROGRAM
[[ -d ${1-} && -d ${2-} && -x ${3-} ]] || {
  echo "usage: $0 SOURCE_DIR BUILD_DIR KELVRA_CTL_PROGRAM" >&2
  exit 2
}
source_dir=$1 build_dir=$2 ctl=$3
guides=("$source_dir/README.md" "$source_dir"/docs/*.md)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}

# The programs the run command builds: its --target list.
read -ra built < <(sed -n 's/^cmake --build --preset default --target //p' "$source_dir/scripts/run.sh")
((${#built[@]} >= 4)) || fail "scripts/run.sh: no 'cmake --build --preset default --target' line"

# Paths in a build tree of the presets that build the programs and the tests alike (the fuzz
# preset builds its own targets). The package and the install manifest are made by the package
# check and by cmake --install, not by a build.
while IFS=: read -r guide path; do
  preset=${path#build/} preset=${preset%%/*}
  [[ $preset == default || $preset == ci || $preset == release ]] || continue
  relative=${path#build/*/}
  case $relative in
    package | package/* | install_manifest.txt) continue ;;
  esac
  # The benchmarks and the window are build options: a build without them cannot check them.
  top=${relative%%/*}
  [[ ($top == bench || $top == window) && ! -d $build_dir/$top ]] && continue
  [[ -e $build_dir/$relative ]] || fail "${guide#"$source_dir"/}: $path is not made by a build"
  case ${relative%%/*} in
    window | ctl | server | sim)
      [[ " ${built[*]} " == *" ${relative##*/} "* ]] ||
        fail "${guide#"$source_dir"/}: $path is not among the programs scripts/run.sh builds"
      ;;
  esac
done < <(grep -oH 'build/[a-z]*/[A-Za-z0-9_./-]*[A-Za-z0-9_]' "${guides[@]}" | sort -u)

# Manual pages read from the source tree.
while IFS=: read -r guide page; do
  [[ -f $source_dir/$page ]] || fail "${guide#"$source_dir"/}: man -l $page: no such file"
done < <(grep -oH 'man -l [A-Za-z0-9_./-]*' "${guides[@]}" | sed 's/man -l //' | sort -u)

# The kelvra-ctl command lines of the examples: the lines of fenced blocks (after a "$ " prompt, in
# "if" or "while", between && and || and pipes), without comments and redirections. A line built
# from the output of another ($(...)) or from variables is left out. Each runs against a port
# that is not there, with an empty system tree and a state to read for "set -".
mkdir -p "$scratch/root" "$scratch/run"
printf '[%s]\n' "$(printf 'false,%.0s' {1..19})false" >"$scratch/outputs.json"
checked=0
check_command() {
  local guide=$1 line=$2 status
  local -a args
  line=${line%%#*}
  line=$(sed -E 's/[0-9]?(>>|>|<)(&[0-9]+| *[^ ]+)//g' <<<"$line")
  [[ $line == *'$'* || $line == *'`'* ]] && return
  eval "args=($line)" 2>/dev/null || {
    fail "$guide: cannot split '$line'"
    return
  }
  [[ ${args[0]} == kelvra-ctl ]] || return
  args=("${args[@]:1}")
  # The port of the example, whatever it is, becomes one that is not there.
  local i
  for i in "${!args[@]}"; do
    case ${args[i]} in
      -p | --port) args[i + 1]=$scratch/no-port ;;
      -p?* | --port=*) args[i]=--port=$scratch/no-port ;;
    esac
  done
  env -u KELVRA_PORT KELVRA_PORT="$scratch/no-port" KELVRA_CTL_SYSTEM_ROOT="$scratch/root" \
    KELVRA_RUN_DIR="$scratch/run" timeout 20 "$ctl" "${args[@]}" \
    <"$scratch/outputs.json" >/dev/null 2>"$scratch/errors"
  status=$?
  checked=$((checked + 1))
  if ((status == 2 || status >= 124)); then
    fail "$guide: 'kelvra-ctl ${args[*]}' exits $status: $(head -1 "$scratch/errors")"
  fi
}
for guide in "${guides[@]}"; do
  name=${guide#"$source_dir"/}
  while IFS= read -r line; do
    line=${line#\$ }
    line=$(sed -E 's/^ *(if|while|then|do) +//' <<<"$line")
    while IFS= read -r part; do
      part=$(sed -E 's/^ +//; s/ +$//' <<<"$part")
      [[ $part == kelvra-ctl\ * ]] && check_command "$name" "$part"
    done < <(sed -E 's/ *(&&|\|\||\||;) */\n/g' <<<"$line")
  done < <(awk '/^ *```/ { inside = !inside; next } inside' "$guide")
done
((checked >= 30)) || fail "only $checked kelvra-ctl command lines found in the guides"
echo "$checked kelvra-ctl command lines of the guides checked"
exit $((failures > 0))
