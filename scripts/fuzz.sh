#!/usr/bin/env bash
# Runs every libFuzzer harness of a fuzzing build for a bounded time on seeds that the harness
# writes itself (plus what earlier runs on this machine found), several at once.
#   scripts/fuzz.sh [build-folder] [seconds-per-harness]
# A harness that finds a crash fails the run; the input lands in <build>/fuzz/findings/<harness>/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/sanitize}"
seconds="${2:-10}"
# One harness per core, as far as memory allows: each runs under ASan with a 2 GiB ceiling, which
# they stay far below (a few hundred MiB), so 1.5 GiB is budgeted for each.
mem_gib=$(( $(awk '/^MemTotal:/ {print $2}' /proc/meminfo) / 1048576 ))
jobs=$(nproc)
(( jobs > mem_gib * 2 / 3 )) && jobs=$(( mem_gib * 2 / 3 ))
(( jobs < 1 )) && jobs=1
mapfile -t harnesses < <(find "$build/fuzz" -maxdepth 1 -type f -name '*_fuzz' -perm -u+x | sort)
if [ ${#harnesses[@]} -eq 0 ]; then
  echo "no fuzzing harnesses in $build/fuzz" >&2
  exit 1
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
run_one() {
  local bin="$1" seconds="$2" build="$3"
  local name corpus findings log
  name="$(basename "$bin")"
  corpus="$build/fuzz/corpus/$name"
  findings="$build/fuzz/findings/$name"
  log="$build/fuzz/logs/$name.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  TESSORA_FUZZ_WRITE_SEEDS="$corpus" "$bin" >/dev/null 2>&1 || { echo "$name: writing its seeds failed"; return 1; }
  if "$bin" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
       -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1; then
    echo "$name: passed ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs)"
  else
    echo "$name: FAILED, see $log"; tail -n 40 "$log"; return 1
  fi
}
export -f run_one
printf '%s\n' "${harnesses[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$build"
