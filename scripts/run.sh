#!/usr/bin/env bash
# Builds the door and starts it on this terminal. Without arguments the sysop
# plays a local session on the shipped data (kept in ~/.local/share/karov, so
# scores persist between runs); with arguments they go to karov as they are.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/build.sh" build >&2
if [[ $# -eq 0 ]]; then set -- --local; fi
exec "$here/build/karov" "$@"
