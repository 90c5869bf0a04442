#!/usr/bin/env bash
# Installs the Debian packages KAROV Trivia needs and fetches its web page's
# npm packages. Idempotent and non-interactive: what is there is skipped.
#
#   bash scripts/setup.sh          what building and playing need
#   bash scripts/setup.sh --test   that and what the tests and fuzzing need
set -euo pipefail
here="$(dirname "$0")"
. "$here/packages.sh"

case "${1:-}" in
  "") install_packages setup "${run_packages[@]}"
      bash "$here/web.sh" ;;
  --test) install_packages setup "${run_packages[@]}" "${test_packages[@]}" "${fuzz_packages[@]}"
          bash "$here/web.sh" --test ;;
  *) echo "usage: $0 [--test]" >&2
     exit 2 ;;
esac
