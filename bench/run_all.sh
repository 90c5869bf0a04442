#!/usr/bin/env bash
# Builds the door and its benchmarks for release into build-bench/ (or the
# folder given) and runs every benchmark, each on the same two CPUs so that
# the figures stand for a 2-core machine; the timed ones RUNS times. Then it
# prints every figure (the median of its runs) beside its target. Every
# benchmark is bounded in time and talks to the door over socket pairs only.
#
#   bash bench/run_all.sh [BUILD_DIR]
# Environment: BENCH_CPUS (default 0,1), RUNS (3), NODES (200), TIME_SCALE
# (2), IDLE_SECONDS (60), KEYS (2000), STARTS (50), SCREEN_BYTES (1000000),
# COUNT_BYTES (200000: the screen under callgrind, when valgrind is there).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-bench}"
cpus="${BENCH_CPUS:-0,1}"
runs="${RUNS:-3}"

bash scripts/setup.sh
. scripts/packages.sh
install_packages run_all "${bench_packages[@]}"
# g++ 12 at -O3 warns falsely about string copies in code that -O2 builds
# cleanly; those two stay warnings here.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAROV_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-Wno-error=restrict -Wno-error=format-truncation" >/dev/null
cmake --build "$dir" --target karov echo_bench idle_bench startup_bench screen_bench nodes_bench

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
figures="$scratch/figures"
: >"$figures"

# Runs one benchmark pinned to the CPUs, shows its report and keeps its
# "figure NAME VALUE" lines.
run() {
  echo "== $*"
  local rc=0
  taskset -c "$cpus" "$dir/bench/$@" >"$scratch/out" || rc=$?
  grep -v '^figure ' "$scratch/out" || true
  grep '^figure ' "$scratch/out" >>"$figures" || true
  echo
  return $rc
}

# Host instructions per byte the caller is shown: callgrind on the door
# while it shows a screen non-stop, its whole run (start-up and menu too)
# over the bytes it sent.
count_instructions() {
  command -v valgrind >/dev/null || {
    echo "== instructions per byte: valgrind is not installed, skipped"
    echo
    return 0
  }
  local wrapper="$scratch/callgrind-door"
  cat >"$wrapper" <<EOF
#!/bin/sh
exec valgrind --tool=callgrind --callgrind-out-file=$scratch/callgrind.out "$PWD/$dir/karov" "\$@"
EOF
  chmod +x "$wrapper"
  echo "== callgrind: screen_bench ${COUNT_BYTES:-200000}"
  KAROV_BENCH_DOOR="$wrapper" taskset -c "$cpus" "$dir/bench/screen_bench" \
    "${COUNT_BYTES:-200000}" >"$scratch/out" 2>/dev/null || true
  local total bytes
  total="$(callgrind_annotate "$scratch/callgrind.out" 2>/dev/null |
    awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')"
  bytes="$(awk '$1 == "figure" && $2 == "screen_bytes" {print $3}' "$scratch/out")"
  if [ -n "$total" ] && [ -n "$bytes" ]; then
    echo "$total instructions for $bytes bytes shown"
    echo "figure instructions_per_byte $(awk -v t="$total" -v b="$bytes" 'BEGIN {print t / b}')" \
      >>"$figures"
  else
    echo "the count failed"
  fi
  echo
}

echo "machine: $(nproc) CPUs online, benchmarks pinned to CPUs $cpus; $(uname -sr)"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) (timed figures mean little on a busy machine)"
echo
status=0
count_instructions
for i in $(seq "$runs"); do
  echo "######## run $i of $runs"
  run startup_bench "${STARTS:-50}" || status=1
  run echo_bench "${KEYS:-2000}" || status=1
  run screen_bench "${SCREEN_BYTES:-1000000}" || status=1
  run nodes_bench "${NODES:-200}" "${TIME_SCALE:-2}" || status=1
  run idle_bench "${IDLE_SECONDS:-60}" || status=1
done
# The same calls spread over 10 s: a yardstick for the figures above.
run nodes_bench "${NODES:-200}" "${TIME_SCALE:-2}" --spread=10 || status=1

# name, what it is, how it compares, the target
targets=(
  "instructions_per_byte|host instructions per byte shown (callgrind)|le|400"
  "screen_mb_s|1 MB ANSI screen non-stop (H NS), MB/s|ge|20"
  "screen_cat_mb_s|  cat, same runs, MB/s|info|"
  "visit_cpu_ms|CPU per whole visit, ms (200 at once)|le|5"
  "nodes_echo_p99_ms|200 nodes at once, key-to-echo p99, ms|lt|20"
  "vmhwm_median_mib|peak resident memory per node, median, MiB|lt|4"
  "vmhwm_max_mib|peak resident memory per node, max, MiB|lt|4"
  "echo_to_cat|key-to-echo p99 at the menu over cat's|le|3"
  "echo_p99_us|  karov p99, us|lt|1000"
  "echo_cat_p99_us|  cat p99, us|info|"
  "idle_percent|idle at the menu, % of a core|lt|0.1"
  "startup_ms|start-up to the first byte, ms|lt|10"
)
echo "######## figures: median of the runs beside the target"
printf '%-46s %12s %6s  %s\n' "what" "median" "runs" "target"
for t in "${targets[@]}"; do
  IFS='|' read -r name what cmp target <<<"$t"
  values="$(awk -v n="$name" '$1 == "figure" && $2 == n {print $3}' "$figures" | sort -g)"
  count="$(printf '%s' "$values" | grep -c . || true)"
  if [ "$count" -eq 0 ]; then
    printf '%-46s %12s %6s  %s\n' "$what" "-" 0 "${target:+$cmp $target}"
    continue
  fi
  median="$(printf '%s\n' "$values" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')"
  verdict=""
  if [ "$cmp" != info ]; then
    verdict="$(awk -v m="$median" -v t="$target" -v c="$cmp" 'BEGIN {
      ok = (c == "le") ? m <= t : (c == "ge") ? m >= t : m < t
      print ok ? "MET" : "MISSED" }')"
  fi
  printf '%-46s %12.4g %6s  %s %s\n' "$what" "$median" "$count" "${target:+$cmp $target}" "$verdict"
done
exit $status
