#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
#   scripts/test.sh             regular build
#   scripts/test.sh --sanitize  AddressSanitizer + UBSan build
# Further arguments go to ctest (for example -R Stream).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset=default
args=()
for a in "$@"; do
  case "$a" in
    --sanitize) preset=sanitize ;;
    *) args+=("$a") ;;
  esac
done
"$root/scripts/deps.sh"
cmake --preset "$preset" -S "$root" >/dev/null
cmake --build "$root/build/$preset" -j"$(nproc)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$root/build/$preset" --output-on-failure -j"$(nproc)" "${args[@]}"
