#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a normal build and an ASan+UBSan build.
# In between it builds the Release type too, without running it: its deeper
# optimisation lets the compiler warn where the normal build does not, and
# every build type must build clean under -Werror.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
# First the run command alone, as a new sysop runs it: in a fresh tree it
# installs and builds only what playing needs.
bash scripts/run.sh --version
bash scripts/build.sh build
# A later configure leaves every target as it is: nothing compiles or links again.
cmake -S . -B build >/dev/null
if cmake --build build | grep -E '^\[[0-9]+/[0-9]+\] (Building|Linking) '; then
  echo "test: configuring again made the targets above build again" >&2
  exit 1
fi
(cd build && ctest --output-on-failure -j "$jobs")
bash scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release
bash scripts/build.sh build-asan -DKAROV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs")
FUZZ_SECONDS=5 bash scripts/fuzz.sh
