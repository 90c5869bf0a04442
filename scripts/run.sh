#!/usr/bin/env bash
# Builds the door and starts it on this terminal. Without arguments it shows
# the door's options.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/build.sh" build >&2
if [[ $# -eq 0 ]]; then set -- --help; fi
exec "$here/build/karov" "$@"
