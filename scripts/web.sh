#!/usr/bin/env bash
# Fetches the browser page's packages with npm from web/package-lock.json into
# build-web/node_modules: the terminal emulator and its font, which the page
# needs to be served, and with --test also the browser test's driver.
# Never installs npm itself: without it the page is left out, and
# karov-board --web says so. Idempotent: nothing is fetched while the
# installed tree matches the lock file and holds what was asked for.
set -euo pipefail
cd "$(dirname "$0")/.."

out="build-web"
kind="page"
npm_args=(--omit=dev)
if [[ "${1:-}" == --test ]]; then
  kind="all"
  npm_args=()
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "web: npm is missing; the browser page will be left out" >&2
  exit 0
fi

# The stamp holds the lock files' digest and what was installed from them.
stamp="$out/node_modules/.karov-lock.sha256"
want="$(sha256sum web/package-lock.json web/package.json | sha256sum | cut -d' ' -f1)"
if [[ -f "$stamp" ]]; then
  read -r have have_kind <"$stamp" || true
  if [[ "$have" == "$want" && ("${have_kind:-all}" == all || "$kind" == page) ]]; then
    exit 0
  fi
fi

mkdir -p "$out"
cp web/package.json web/package-lock.json web/.npmrc "$out/"
echo "web: installing the page's packages into $out/node_modules"
(cd "$out" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error "${npm_args[@]}")
echo "$want $kind" >"$stamp"
