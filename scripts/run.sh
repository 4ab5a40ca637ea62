#!/usr/bin/env bash
# Installs what is missing, builds the Release program and starts it. Without a
# display it decodes the sample log with the command-line decoder instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
if [[ -x build/app/quorvat && ( -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ) ]]; then
  exec build/app/quorvat "$@"
fi
if [[ -x build/app/quorvat ]]; then
  echo "No display found (DISPLAY is not set): decoding samples/beacon_sample.log on the command line instead." >&2
fi
build/app/quorvat-decode --summary samples/beacon_sample.log | cut -c1-150 | head -12
echo "(first rows, cut at 150 characters; the whole CSV: build/app/quorvat-decode samples/beacon_sample.log)"
