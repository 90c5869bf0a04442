#!/usr/bin/env bash
# The Debian packages KAROV Trivia needs, grouped by what they are for, and
# the function that installs the missing ones. Sourced by the other scripts.

# Building and playing: the door, karov-board with its web page's server,
# karov-questions.
run_packages=(cmake ninja-build g++ libncurses-dev)
# The tests on top: the test framework, the terminal the console tests run
# in, and the browser test (Node.js, npm and Chromium).
test_packages=(libgtest-dev libgmock-dev tmux nodejs npm chromium)
# The fuzz targets: clang with libFuzzer and the sanitizers' runtime.
fuzz_packages=(clang libclang-rt-14-dev)
# The benchmarks: callgrind counts the host instructions per byte shown.
bench_packages=(valgrind)

# Installs those of the named packages that are missing, non-interactively.
# A package counts as there when dpkg has it installed or, for npm, when an
# npm is on PATH (a Node.js install that brings its own npm conflicts with
# Debian's). The first argument names the caller for the message.
install_packages() {
  local who="$1"
  shift
  local missing=() p
  for p in "$@"; do
    if [[ "$p" == npm ]] && command -v npm >/dev/null 2>&1; then continue; fi
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  ((${#missing[@]})) || return 0
  local sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  echo "$who: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
