#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tests through CTest.
#   scripts/test.sh             regular build
#   scripts/test.sh --sanitize  AddressSanitizer + UBSan build (clang), then every fuzzing harness briefly
#   scripts/test.sh --tsan      ThreadSanitizer build of the threaded suites (platform, gp, core, ab, engine)
#   scripts/test.sh --all       all three, one after the other (what CI runs)
# Further arguments go to ctest (for example -R Stream).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
presets=()
args=()
for a in "$@"; do
  case "$a" in
    --sanitize) presets+=(sanitize) ;;
    --tsan) presets+=(tsan) ;;
    --all) presets+=(default sanitize tsan) ;;
    *) args+=("$a") ;;
  esac
done
[ ${#presets[@]} -eq 0 ] && presets=(default)
"$root/scripts/deps.sh"
jobs="$(nproc)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp}"
for preset in "${presets[@]}"; do
  start=$SECONDS
  echo "== $preset: build"
  cmake --preset "$preset" -S "$root" >/dev/null
  targets=()
  [ "$preset" = tsan ] && targets=(--target test_suites)
  cmake --build "$root/build/$preset" -j"$jobs" "${targets[@]}"
  echo "== $preset: tests"
  ctest --test-dir "$root/build/$preset" --output-on-failure -j"$jobs" "${args[@]}"
  if [ "$preset" = sanitize ]; then
    echo "== $preset: fuzzing"
    "$root/scripts/fuzz.sh" "$root/build/$preset" "${TESSORA_FUZZ_SECONDS:-10}"
  fi
  echo "== $preset: done in $((SECONDS - start)) s"
  # A CI run starts from a fresh clone: it drops each build once its stage has passed, since all three
  # at once outgrow the disk.
  if [ "${CI:-}" = true ]; then rm -rf "$root/build/$preset"; fi
done
