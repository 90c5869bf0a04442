#!/usr/bin/env bash
# Builds the door and its benchmarks for release into build-bench/ (or the
# folder given) and runs every benchmark, each on the same two CPUs so that
# the figures stand for a 2-core machine. Every benchmark is bounded in time
# and talks to the door over socket pairs only.
#
#   bash bench/run_all.sh [BUILD_DIR]
# Environment: BENCH_CPUS (default 0,1), NODES (200), TIME_SCALE (2),
# IDLE_SECONDS (60), KEYS (2000), STARTS (50).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-bench}"
cpus="${BENCH_CPUS:-0,1}"

bash scripts/setup.sh
# g++ 12 at -O3 warns falsely about string copies in code that -O2 builds
# cleanly; those two stay warnings here.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAROV_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-Wno-error=restrict -Wno-error=format-truncation" >/dev/null
cmake --build "$dir" --target karov echo_bench idle_bench startup_bench screen_bench nodes_bench

run() {
  echo "== $*"
  local rc=0
  taskset -c "$cpus" "$dir/bench/$@" || rc=$?
  echo
  return $rc
}

echo "machine: $(nproc) CPUs online, benchmarks pinned to CPUs $cpus; $(uname -sr)"
echo
status=0
run startup_bench "${STARTS:-50}" || status=1
run echo_bench "${KEYS:-2000}" || status=1
run screen_bench 1000000 || status=1
run nodes_bench "${NODES:-200}" "${TIME_SCALE:-2}" || status=1
run nodes_bench "${NODES:-200}" "${TIME_SCALE:-2}" --spread=10 || status=1
run idle_bench "${IDLE_SECONDS:-60}" || status=1
exit $status
