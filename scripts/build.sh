#!/usr/bin/env bash
# Builds KAROV Trivia with its tests and benchmarks into build/ (or the folder
# given) with CMake and Ninja; further arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test
dir="${1:-build}"
shift || true
cmake -S . -B "$dir" -G Ninja -DKAROV_TESTS=ON "$@" >/dev/null
cmake --build "$dir"
