#!/usr/bin/env bash
# Builds the door and starts it for the sysop on this terminal.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/build.sh" build >&2
exec "$here/build/karov" "$@"
