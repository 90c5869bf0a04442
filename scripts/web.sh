#!/usr/bin/env bash
# Fetches the browser page's packages (the terminal emulator, its font and the
# test driver) with npm from web/package-lock.json into build-web/node_modules.
# Idempotent: nothing is fetched while the installed tree matches the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

out="build-web"
if ! command -v npm >/dev/null 2>&1; then
  echo "web: npm is missing; the browser page will be left out" >&2
  exit 0
fi

stamp="$out/node_modules/.karov-lock.sha256"
want="$(sha256sum web/package-lock.json web/package.json | sha256sum | cut -d' ' -f1)"
if [[ -f "$stamp" && "$(cat "$stamp")" == "$want" ]]; then
  exit 0
fi

mkdir -p "$out"
cp web/package.json web/package-lock.json web/.npmrc "$out/"
echo "web: installing the page's packages into $out/node_modules"
(cd "$out" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
echo "$want" >"$stamp"
