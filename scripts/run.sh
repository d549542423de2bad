#!/usr/bin/env bash
# Runs the sampler from the regular build: scripts/run.sh [instrument, multi or bank file].
# It plays from MIDI on the stored audio device (ALSA, JACK when a server runs, else Null);
# Ctrl-C or SIGTERM quits it and stores the set-up.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec "$root/build/default/app/tessora" "$@"
