#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a normal build and an ASan+UBSan build.
# In between it builds the Release type too, without running it: its deeper
# optimisation lets the compiler warn where the normal build does not, and
# every build type must build clean under -Werror.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
bash scripts/build.sh build
(cd build && ctest --output-on-failure -j "$jobs")
bash scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release
bash scripts/build.sh build-asan -DKAROV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs")
FUZZ_SECONDS=5 bash scripts/fuzz.sh
