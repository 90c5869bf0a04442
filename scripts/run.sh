#!/usr/bin/env bash
# Builds the door and its tools and starts the door on this terminal. Without
# arguments the sysop plays a local session on the shipped data (kept in
# ~/.local/share/karov, so scores persist between runs); with arguments they
# go to karov as they are.
#
# Installs and builds only what playing needs: no test framework, browser or
# Node.js. A new build folder is made without the tests; one that has them
# (scripts/test.sh made it) is used as it is. KAROV_BUILD_DIR names another
# build folder than build/.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KAROV_BUILD_DIR:-$here/build}"
bash "$here/scripts/setup.sh" >&2
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$here" -B "$build" -G Ninja -DKAROV_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target programs >&2
if [[ $# -eq 0 ]]; then set -- --local; fi
exec "$build/karov" "$@"
