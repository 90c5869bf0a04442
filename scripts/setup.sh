#!/usr/bin/env bash
# Installs the Debian packages that building and testing KAROV Trivia needs.
# Idempotent and non-interactive: packages already present are skipped.
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libncurses-dev tmux
  nodejs npm chromium)

# A node install that brings its own npm (and conflicts with Debian's) counts.
declare -A provided_by_command=([npm]=npm)

missing=()
for p in "${packages[@]}"; do
  if [[ -n "${provided_by_command[$p]:-}" ]] && command -v "${provided_by_command[$p]}" >/dev/null; then
    continue
  fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The web page's npm packages, from the lock file.
bash "$(dirname "$0")/web.sh"
