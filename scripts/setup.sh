#!/usr/bin/env bash
# Installs every dependency and builds everything (libraries, tests, benchmarks).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
cmake --preset default -S "$root" >/dev/null
cmake --build "$root/build/default" -j"$(nproc)"
