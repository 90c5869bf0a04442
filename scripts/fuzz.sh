#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (coverage, ASan, UBSan) into
# build-fuzz/ and runs each one over its corpus in fuzz/corpus/<target>/.
#
#   FUZZ_SECONDS   seconds per target (default 10; 600 for a long run)
#   FUZZ_JOBS      targets run at once (default: the number of cores)
#   FUZZ_TARGETS   space-separated target names (default: all of them)
#   FUZZ_BUILD     build folder (default build-fuzz)
#
# New inputs a run finds go to build-fuzz/found/<target>/, never into the
# committed corpus; a crash leaves its input in build-fuzz/crashes/ and fails
# the script. Each target's output is in build-fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

. scripts/packages.sh
install_packages fuzz "${run_packages[@]}" "${fuzz_packages[@]}"

seconds="${FUZZ_SECONDS:-10}"
jobs="${FUZZ_JOBS:-$(nproc)}"
build="$(realpath -m "${FUZZ_BUILD:-build-fuzz}")"

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKAROV_FUZZ=ON -DKAROV_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_targets

if [[ -n "${FUZZ_TARGETS:-}" ]]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  targets=()
  for src in fuzz/*_fuzz.cpp; do
    name="$(basename "$src" .cpp)"
    targets+=("${name%_fuzz}")
  done
fi

logs="$build/logs"
crashes="$build/crashes"
mkdir -p "$logs" "$crashes"

# Runs one target for $seconds over its committed corpus and what earlier
# runs found.
run_target() {
  local name="$1"
  local found="$build/found/$name"
  mkdir -p "$found"
  local corpus=("$found")
  if [[ -d "$root/fuzz/corpus/$name" ]]; then corpus+=("$root/fuzz/corpus/$name"); fi
  local rc=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$crashes/$name-" \
    "${corpus[@]}" >"$logs/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$logs/$name.rc"
}

running=0
for name in "${targets[@]}"; do
  rm -f "$logs/$name.rc"
  run_target "$name" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

status=0
for name in "${targets[@]}"; do
  if [[ "$(cat "$logs/$name.rc" 2>/dev/null)" == 0 ]]; then
    printf 'fuzz: %-16s ok   %s\n' "$name" "$(grep -o 'stat::number_of_executed_units: [0-9]*' "$logs/$name.log" | tail -1)"
  else
    printf 'fuzz: %-16s FAIL (see %s)\n' "$name" "$logs/$name.log"
    tail -40 "$logs/$name.log"
    status=1
  fi
done
exit "$status"
