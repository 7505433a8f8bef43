#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root), checks the format of the sources, builds the program
# and its tests twice (warnings as errors, with GCC; AddressSanitizer with UndefinedBehaviorSanitizer,
# with clang, the fuzz targets included) and runs every test in both builds, each fuzz target
# briefly among the second's, then builds the Debian package from the warnings-as-errors build and
# checks it. The test presets set
# the offscreen platform and the time-out. At the end it prints each phase's wall-clock and
# processor time, also when a phase failed.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/packages.sh
install_missing_packages

# The tests wait for lines, processes and timers more than they compute: twice as many at once as
# there are processors keeps the processors busy. Tests that share something hold a lock for it
# (RESOURCE_LOCK, see docs/development.md).
test_jobs=$(($(nproc) * 2))

# Processor time (user and system) of this shell's finished children, in clock ticks.
children_ticks() {
  local stat
  stat=$(</proc/$$/stat)
  stat=${stat##*) }
  read -r -a fields <<<"$stat"
  echo $((fields[13] + fields[14]))
}

ticks_per_second=$(getconf CLK_TCK)
started=$SECONDS
phases=()
running=""
# Runs a phase, keeping its wall-clock and processor time for the summary; a phase that fails ends
# the command (set -e) and is shown as the one that failed.
phase() {
  running=$1
  shift
  running_since=$SECONDS
  running_ticks=$(children_ticks)
  "$@"
  phases+=("$(phase_line "$running")")
  running=""
}
phase_line() {
  printf '%-22s %6d s wall %7d s processor' "$1" $((SECONDS - running_since)) \
    $((($(children_ticks) - running_ticks) / ticks_per_second))
}

summary() {
  echo
  echo "Phase times ($(nproc) processors):"
  [[ -z $running ]] || phases+=("$(phase_line "$running") (failed)")
  printf '  %s\n' "${phases[@]}"
  running_since=$started running_ticks=0
  printf '  %s\n' "$(phase_line total)"
}
trap summary EXIT

format_check() {
  echo "Checking the format of the C++ sources"
  git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run -Werror
}
phase format format_check

build() {
  cmake --preset "$1"
  cmake --build --preset "$1"
}
for preset in ci asan; do
  phase "$preset build" build "$preset"
  phase "$preset tests" ctest --preset "$preset" --parallel "$test_jobs"
done

phase "package check" scripts/check-package.sh build/ci
