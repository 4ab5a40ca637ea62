#!/usr/bin/env bash
# Installs what is missing, builds the Release programs and starts the window.
# Without a display it decodes the sample log with the command-line decoder
# instead. Only the programs are built; the test command builds the tests and
# benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target quorvat quorvat-decode nconvert
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec build/app/quorvat "$@"
fi
echo "No display found (DISPLAY is not set): decoding samples/beacon_sample.log on the command line instead." >&2
# sed reads the whole output, so the decoder never writes into a closed pipe.
build/app/quorvat-decode --summary samples/beacon_sample.log | cut -c1-150 | sed -n '1,12p'
echo "(first rows, cut at 150 characters; the whole CSV: build/app/quorvat-decode samples/beacon_sample.log)"
