#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root), checks the format of the sources, builds the program
# and its tests twice (warnings as errors; AddressSanitizer with UndefinedBehaviorSanitizer) and
# runs every test in both builds, builds the fuzz targets with clang and runs each briefly, then
# builds the Debian package from the warnings-as-errors build and checks it. The test presets set
# the offscreen platform and the time-out.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/packages.sh
install_missing_packages

echo "Checking the format of the C++ sources"
git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run -Werror

for preset in ci asan fuzz; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

scripts/check-package.sh build/ci
