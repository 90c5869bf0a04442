#!/usr/bin/env bash
# Builds KAROV Trivia into build/ (or the folder given) with CMake and Ninja.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir="${1:-build}"
shift || true
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir"
